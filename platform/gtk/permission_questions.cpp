/*
 * Answers a web view's permission requests, either from stored answers or by asking the user in an
 * info bar. A request is turned into permission kinds and matched to its asker; a stored answer
 * for a known asker decides it at once, and otherwise ask() opens a bar or adds the request to one
 * already open. A click leads through on_response to answer(), while a newly committed page or the
 * destructor leads to withdraw_all(). All of these share questions_, which holds a question for as
 * long as its bar waits.
 */
#include "platform/gtk/permission_questions.h"

#include <algorithm>
#include <optional>

namespace velmora::gtk {
namespace {

// Positive ids cannot collide with GTK's predefined responses, which are all negative.
constexpr gint kAllowResponse = 1;
constexpr gint kBlockResponse = 2;

// The kinds a request asks for, or none for requests this window does not
// put to the user: others may handle them, and the engine denies them when
// nobody does.
std::optional<std::vector<PermissionKind>> requested_kinds(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return std::vector{PermissionKind::Notifications};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return std::vector{PermissionKind::Geolocation};
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen sharing arrives as the same request type. Returning none makes on_permission_request
    // pass it on, so it never shows up as a camera or microphone question.
    if (webkit_user_media_permission_is_for_display_device(media)) return std::nullopt;
    std::vector<PermissionKind> kinds;
    // Microphone is pushed before camera whenever both are wanted. ask() compares the vectors
    // element by element, so this fixed order lets two requests for both devices count as the same
    // question.
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      kinds.push_back(PermissionKind::Microphone);
    }
    if (webkit_user_media_permission_is_for_video_device(media)) {
      kinds.push_back(PermissionKind::Camera);
    }
    if (kinds.empty()) return std::nullopt;
    return kinds;
  }
  return std::nullopt;
}

void decide(WebKitPermissionRequest* request, PermissionAnswer answer) {
  if (answer == PermissionAnswer::Allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

}  // namespace

std::unique_ptr<PermissionQuestions> PermissionQuestions::create(WebKitWebView* view,
                                                                 GtkBox* bar_area,
                                                                 SitePermissions& permissions) {
  // The signal handlers below receive the raw pointer. It stays valid when the unique_ptr is moved
  // to the caller, because the object itself does not move.
  std::unique_ptr<PermissionQuestions> self(new PermissionQuestions(view, bar_area, permissions));
  self->request_handler_ =
      g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), self.get());
  self->query_handler_ = g_signal_connect(view, "query-permission-state",
                                          G_CALLBACK(on_query_permission_state), self.get());
  self->load_handler_ =
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self.get());
  return self;
}

// The handlers go first, so that no signal from the view can open a question or query the reports
// while the rest is being torn down.
PermissionQuestions::~PermissionQuestions() {
  g_signal_handler_disconnect(view_, request_handler_);
  g_signal_handler_disconnect(view_, query_handler_);
  g_signal_handler_disconnect(view_, load_handler_);
  withdraw_all();
}

gboolean PermissionQuestions::on_permission_request(WebKitWebView*,
                                                    WebKitPermissionRequest* request,
                                                    gpointer data) {
  auto* self = static_cast<PermissionQuestions*>(data);
  std::optional<std::vector<PermissionKind>> kinds = requested_kinds(request);
  // Returning FALSE leaves the request to other handlers. Past this point the function returns
  // TRUE on every path, with the request either decided or placed in a question.
  if (!kinds) return FALSE;
  std::optional<Asker> asker = self->reports_->asker(request);
  // Without an asker there is no origin to name in a question or to look up, so the request is
  // refused without asking.
  if (!asker) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  if (asker->certainty == AskerCertainty::Known) {
    if (const std::optional<PermissionAnswer> known =
            self->permissions_.answer(asker->origin, *kinds)) {
      decide(request, *known);
      return TRUE;
    }
  }
  // Two cases arrive here: a known asker with no stored answer, and an asker that is not known for
  // sure, whose stored answers were not consulted.
  self->ask(std::move(*asker), std::move(*kinds), request);
  return TRUE;
}

// navigator.permissions.query() tells what the user answered, with the
// asking frame's own origin, which the engine gives here. Before a microphone
// or camera request, though, the engine asks with the page's origin whichever
// frame made it: while a frame of another origin is asking, the page's answer
// is not told.
gboolean PermissionQuestions::on_query_permission_state(WebKitWebView*,
                                                        WebKitPermissionStateQuery* query,
                                                        gpointer data) {
  auto* self = static_cast<PermissionQuestions*>(data);
  std::optional<PermissionKind> kind;
  for (PermissionKind known : {PermissionKind::Notifications, PermissionKind::Microphone,
                               PermissionKind::Camera, PermissionKind::Geolocation}) {
    // A name that matches none of the four keys leaves kind empty, and the query is then left
    // unfinished for others by the FALSE below.
    if (permission_kind_key(known) == webkit_permission_state_query_get_name(query)) kind = known;
  }
  WebKitSecurityOrigin* security_origin = webkit_permission_state_query_get_security_origin(query);
  if (!kind || !security_origin) return FALSE;
  const GCharPtr origin(webkit_security_origin_to_string(security_origin));
  if (!origin) return FALSE;
  if ((*kind == PermissionKind::Microphone || *kind == PermissionKind::Camera) &&
      self->reports_->open_for_others(PermissionCall::Media, origin.get())) {
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT);
    return TRUE;
  }
  const std::optional<PermissionAnswer> known = self->permissions_.answer(origin.get(), {*kind});
  // No stored answer reads as "prompt", Allow as "granted" and Block as "denied". Only the queried
  // kind is looked up, so a blocked camera does not change what a microphone query reports.
  webkit_permission_state_query_finish(query, !known ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *known == PermissionAnswer::Allow
                                                  ? WEBKIT_PERMISSION_STATE_GRANTED
                                                  : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

void PermissionQuestions::ask(Asker asker, std::vector<PermissionKind> kinds,
                              WebKitPermissionRequest* request) {
  // A repeated request joins the open question instead of stacking a second bar. For example, a
  // second {Microphone} request from the same asker is appended here, while {Microphone, Camera}
  // differs as a list and gets its own bar.
  for (const auto& question : questions_) {
    if (question->asker == asker && question->kinds == kinds) {
      question->requests.emplace_back(request);
      return;
    }
  }
  auto question = std::make_unique<Question>();
  question->asker = std::move(asker);
  question->kinds = std::move(kinds);
  question->requests.emplace_back(request);

  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
  const std::string text =
      question->asker.certainty == AskerCertainty::Known
          ? permission_question_text(question->asker.origin, question->kinds)
          : unsure_permission_question_text(question->asker.origin, question->kinds);
  GtkWidget* label = gtk_label_new(text.c_str());
  // Wrapping keeps a long question from forcing the window to be as wide as its text.
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Permitir", kAllowResponse);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Bloquear", kBlockResponse);
  g_signal_connect(bar, "response", G_CALLBACK(on_response), this);
  gtk_box_pack_start(bar_area_, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  // The box owns the bar. This plain pointer is how answer() finds the question a click belongs
  // to, and it is later used to destroy the bar.
  question->bar = bar;
  questions_.push_back(std::move(question));
}

// Any response other than the two button ids is ignored and leaves the question open.
void PermissionQuestions::on_response(GtkInfoBar* bar, gint response, gpointer data) {
  auto* self = static_cast<PermissionQuestions*>(data);
  if (response == kAllowResponse) {
    self->answer(GTK_WIDGET(bar), PermissionAnswer::Allow);
  } else if (response == kBlockResponse) {
    self->answer(GTK_WIDGET(bar), PermissionAnswer::Block);
  }
}

void PermissionQuestions::answer(GtkWidget* bar, PermissionAnswer answer) {
  const auto found = std::find_if(questions_.begin(), questions_.end(),
                                  [bar](const auto& question) { return question->bar == bar; });
  if (found == questions_.end()) return;
  // The question leaves the list before anything is decided, so code that runs during the steps
  // below no longer finds it there. The local pointer keeps its requests until the function ends.
  std::unique_ptr<Question> question = std::move(*found);
  questions_.erase(found);
  // An answer for a request whose frame was not told for sure holds for
  // that request only: kept, it could be applied to another site.
  if (question->asker.certainty == AskerCertainty::Known) {
    // Stored before the requests are decided, so that a page asking again as soon as it hears the
    // answer is served from the store.
    permissions_.remember(question->asker.origin, question->kinds, answer);
  }
  for (const auto& request : question->requests) decide(request.get(), answer);
  gtk_widget_destroy(question->bar);
}

// A new page in the view ends the questions of the one before: they are
// withdrawn unanswered, which denies them and remembers nothing.
void PermissionQuestions::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Earlier load events can still end in failure with the old page in place; only at the commit
  // does a new document replace it.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<PermissionQuestions*>(data);
  self->withdraw_all();
  self->reports_->page_changed();
}

void PermissionQuestions::withdraw_all() {
  // The list is moved out and emptied first, so the loop works on its own copy even if denying a
  // request leads back into this object.
  std::vector<std::unique_ptr<Question>> questions = std::move(questions_);
  questions_.clear();
  for (const auto& question : questions) {
    for (const auto& request : question->requests) {
      webkit_permission_request_deny(request.get());
    }
    // Disconnected before the bar is destroyed, so that its teardown cannot call on_response with
    // this object.
    g_signal_handlers_disconnect_by_data(question->bar, this);
    gtk_widget_destroy(question->bar);
  }
}

}  // namespace velmora::gtk
