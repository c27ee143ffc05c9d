#pragma once

// Spell checking of the pages' text fields, in Brazilian Portuguese and
// English, with the system's hunspell dictionaries.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "web/on_demand_resource.h"

namespace velmora::gtk {

class SpellingWatch;

// The two dictionaries cost the window process about 45 MiB, and loading them
// takes half a second of the main thread: done at start-up, it held back the
// first page's web process by that much. They are loaded when the caret
// first enters an editable field, and released once every watched view has
// been hidden for ten minutes (the program then lives in the tray), to be
// loaded again at the next edit.
class Spelling {
 public:
  static constexpr guint kReleaseAfterHiddenSeconds = 10 * 60;

  // `context` must outlive the result.
  [[nodiscard]] static std::unique_ptr<Spelling> create(WebKitWebContext* context);
  ~Spelling();
  Spelling(const Spelling&) = delete;
  Spelling& operator=(const Spelling&) = delete;

  // Until the result is dropped, the caret in an editable field of `view`
  // loads the dictionaries, and the view counts as shown while it is mapped.
  [[nodiscard]] std::unique_ptr<SpellingWatch> watch(WebKitWebView* view);

 private:
  friend class SpellingWatch;
  explicit Spelling(WebKitWebContext* context);

  void load();
  void release();

  WebKitWebContext* context_;
  guint release_timer_ = 0;
  OnDemandResource dictionaries_;
};

class SpellingWatch {
 public:
  ~SpellingWatch();
  SpellingWatch(const SpellingWatch&) = delete;
  SpellingWatch& operator=(const SpellingWatch&) = delete;

 private:
  friend class Spelling;
  SpellingWatch(Spelling& spelling, WebKitWebView* view);

  static void on_editor_state_changed(WebKitEditorState* state, gpointer data);
  static void on_map(GtkWidget*, gpointer data);
  static void on_unmap(GtkWidget*, gpointer data);

  Spelling& spelling_;
  WebKitWebView* view_;
  WebKitEditorState* editor_;
  bool mapped_ = false;
};

}  // namespace velmora::gtk
