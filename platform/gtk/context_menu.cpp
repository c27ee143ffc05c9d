#include "platform/gtk/context_menu.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/gtk/glib_ptr.h"

namespace velmora::gtk {
namespace {

struct KeptEntry {
  WebKitContextMenuAction action;
  // The entry's Portuguese label; null keeps the engine's (a spelling
  // suggestion's label is the suggested word).
  const char* label;
};

// The engine's entries that make sense in an application window. Every other
// one goes: back, forward, stop and reload; opening links, frames, images and
// media in this or a new window; downloads; the inspector; input-method,
// Unicode and font submenus; media toggles whose labels follow their state.
constexpr std::array<KeptEntry, 18> kKeptEntries = {{
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, nullptr},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "Nenhuma sugestão"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "Ignorar ortografia"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "Adicionar ao dicionário"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Recortar"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copiar"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Colar"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "Colar como texto simples"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "Excluir"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Selecionar tudo"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "Inserir emoji"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "Copiar endereço do link"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "Copiar imagem"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "Copiar endereço da imagem"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, "Reproduzir"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, "Pausar"},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, "Tela cheia"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, nullptr},  // separators
}};

const KeptEntry* kept_entry(WebKitContextMenuAction action) {
  const auto found = std::find_if(kKeptEntries.begin(), kKeptEntries.end(),
                                  [&](const KeptEntry& entry) { return entry.action == action; });
  return found == kKeptEntries.end() ? nullptr : &*found;
}

// The kept entries, relabelled, in the engine's order, with no separator at
// either end or next to another.
std::vector<WebKitContextMenuItem*> kept_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!items.empty() && !webkit_context_menu_item_is_separator(items.back())) {
        items.push_back(webkit_context_menu_item_new_separator());
      }
      continue;
    }
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const KeptEntry* entry = kept_entry(action);
    if (!entry || action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) continue;
    if (entry->label) {
      items.push_back(
          webkit_context_menu_item_new_from_stock_action_with_label(action, entry->label));
    } else {
      // The engine applies a suggestion from its item, so the item itself stays.
      items.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    }
  }
  return items;
}

void add_separator_if_needed(std::vector<WebKitContextMenuItem*>& items) {
  if (!items.empty() && !webkit_context_menu_item_is_separator(items.back())) {
    items.push_back(webkit_context_menu_item_new_separator());
  }
}

// The link under the pointer when the page may hand it to the browser.
std::optional<Url> browser_link(WebKitHitTestResult* hit, const ContextMenuActions& actions) {
  if (!actions.open_in_browser || !actions.can_open_in_browser) return std::nullopt;
  if (!webkit_hit_test_result_context_is_link(hit)) return std::nullopt;
  const char* uri = webkit_hit_test_result_get_link_uri(hit);
  std::optional<Url> url = Url::split(uri ? uri : "");
  if (!url || !actions.can_open_in_browser(*url)) return std::nullopt;
  return url;
}

WebKitContextMenuItem* action_item(const char* name, const char* label, GVariant* target,
                                   const ContextMenuActions* actions,
                                   void (*run)(const ContextMenuActions&, GVariant*)) {
  GRefPtr<GSimpleAction> action =
      adopt_gref(g_simple_action_new(name, target ? g_variant_get_type(target) : nullptr));
  // The action lives as long as the menu item, which the engine drops when
  // the menu closes; `actions` outlives the view.
  g_signal_connect(action.get(), "activate",
                   G_CALLBACK(+[](GSimpleAction* self, GVariant* parameter, gpointer data) {
                     auto run_action =
                         reinterpret_cast<void (*)(const ContextMenuActions&, GVariant*)>(
                             g_object_get_data(G_OBJECT(self), "velmora-run"));
                     run_action(*static_cast<const ContextMenuActions*>(data), parameter);
                   }),
                   const_cast<ContextMenuActions*>(actions));
  g_object_set_data(G_OBJECT(action.get()), "velmora-run", reinterpret_cast<gpointer>(run));
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label, target);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  const auto* actions = static_cast<const ContextMenuActions*>(data);
  std::vector<WebKitContextMenuItem*> items = kept_items(menu);

  if (const std::optional<Url> link = browser_link(hit, *actions)) {
    add_separator_if_needed(items);
    items.push_back(action_item(
        "abrir-no-navegador", "Abrir no navegador", g_variant_new_string(link->text.c_str()),
        actions, [](const ContextMenuActions& run, GVariant* parameter) {
          std::optional<Url> url = Url::split(g_variant_get_string(parameter, nullptr));
          if (url) run.open_in_browser(*url);
        }));
  }
  if (actions->print && !webkit_hit_test_result_context_is_editable(hit)) {
    add_separator_if_needed(items);
    items.push_back(action_item("imprimir", "Imprimir\u2026", nullptr, actions,
                                [](const ContextMenuActions& run, GVariant*) { run.print(); }));
  }
  while (!items.empty() && webkit_context_menu_item_is_separator(items.back())) {
    g_object_unref(g_object_ref_sink(items.back()));
    items.pop_back();
  }

  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : items) {
    // A new item is floating and the menu sinks it; a kept engine item
    // carries the reference taken above, which the menu does not need.
    const bool had_our_reference = !g_object_is_floating(item);
    webkit_context_menu_append(menu, item);
    if (had_our_reference) g_object_unref(item);
  }
  // Nothing left to offer: no menu at all rather than an empty one.
  return items.empty();
}

}  // namespace

gulong attach_context_menu(WebKitWebView* view, const ContextMenuActions* actions) {
  return g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu),
                          const_cast<ContextMenuActions*>(actions));
}

}  // namespace velmora::gtk
