#include "platform/gtk/spelling.h"

#include <malloc.h>

#include <utility>

namespace velmora::gtk {
namespace {

const char* const kLanguages[] = {"pt_BR", "en_US", nullptr};
// No dictionary has this name: asking for it is how the engine is made to
// drop the ones it holds (an empty list would load the locale's default).
const char* const kNoLanguage[] = {"velmora-ia-none", nullptr};

}  // namespace

Spelling::Spelling(WebKitWebContext* context)
    : context_(context),
      dictionaries_({[this] { load(); }, [this] { release(); },
                     [this] {
                       if (release_timer_) g_source_remove(release_timer_);
                       release_timer_ = g_timeout_add_seconds(
                           kReleaseAfterHiddenSeconds,
                           [](gpointer data) -> gboolean {
                             auto* self = static_cast<Spelling*>(data);
                             self->release_timer_ = 0;
                             self->dictionaries_.release_timer_fired();
                             return G_SOURCE_REMOVE;
                           },
                           this);
                     },
                     [this] {
                       if (release_timer_) g_source_remove(std::exchange(release_timer_, 0));
                     }}) {}

Spelling::~Spelling() {
  if (release_timer_) g_source_remove(release_timer_);
}

std::unique_ptr<Spelling> Spelling::create(WebKitWebContext* context) {
  return std::unique_ptr<Spelling>(new Spelling(context));
}

std::unique_ptr<SpellingWatch> Spelling::watch(WebKitWebView* view) {
  return std::unique_ptr<SpellingWatch>(new SpellingWatch(*this, view));
}

void Spelling::load() {
  // A missing dictionary only leaves its language unchecked.
  webkit_web_context_set_spell_checking_languages(context_, kLanguages);
  webkit_web_context_set_spell_checking_enabled(context_, TRUE);
}

void Spelling::release() {
  webkit_web_context_set_spell_checking_enabled(context_, FALSE);
  webkit_web_context_set_spell_checking_languages(context_, kNoLanguage);
  // The dictionaries are a great many small blocks; without a trim their
  // pages would stay with the process.
  malloc_trim(0);
}

SpellingWatch::SpellingWatch(Spelling& spelling, WebKitWebView* view)
    : spelling_(spelling), view_(view), editor_(webkit_web_view_get_editor_state(view)) {
  g_signal_connect(editor_, "changed", G_CALLBACK(on_editor_state_changed), this);
  g_signal_connect(view_, "map", G_CALLBACK(on_map), this);
  g_signal_connect(view_, "unmap", G_CALLBACK(on_unmap), this);
  if (gtk_widget_get_mapped(GTK_WIDGET(view_))) on_map(nullptr, this);
}

SpellingWatch::~SpellingWatch() {
  g_signal_handlers_disconnect_by_data(editor_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  if (mapped_) spelling_.dictionaries_.window_hidden();
}

void SpellingWatch::on_editor_state_changed(WebKitEditorState* state, gpointer data) {
  // Paste is offered exactly while the caret or the selection is in
  // something editable.
  if (webkit_editor_state_is_paste_available(state)) {
    static_cast<SpellingWatch*>(data)->spelling_.dictionaries_.used();
  }
}

void SpellingWatch::on_map(GtkWidget*, gpointer data) {
  auto* self = static_cast<SpellingWatch*>(data);
  if (self->mapped_) return;
  self->mapped_ = true;
  self->spelling_.dictionaries_.window_shown();
}

void SpellingWatch::on_unmap(GtkWidget*, gpointer data) {
  auto* self = static_cast<SpellingWatch*>(data);
  if (!self->mapped_) return;
  self->mapped_ = false;
  self->spelling_.dictionaries_.window_hidden();
}

}  // namespace velmora::gtk
