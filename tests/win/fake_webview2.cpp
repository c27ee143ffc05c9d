/*
 * Plays the engine's side of the WebView2 COM interfaces inside the test process. A start goes
 * through the engine's factory to an environment, which makes a controller with its view and,
 * unless told to hold it, hands it to the completion handler before the call returns. Calls on
 * these objects are recorded in public fields, and event handlers are kept in one slot per event.
 * A test then calls a raise or navigate method, which updates the state a handler may read back
 * and invokes the handler synchronously. Closing the controller closes its view too and empties
 * the slots.
 */
#include "fake_webview2.h"

#include <cwchar>
#include <optional>
#include <utility>

namespace velmora::test {
namespace {

// Strings handed out by the engine belong to the caller, who frees them with
// CoTaskMemFree; the fake allocates them the same way, so a leak or a double
// free in the adapter shows up as it would with the real engine.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // The count includes the terminating zero: "abc" needs 4 characters, which is 8 bytes with the
  // 2-byte wchar_t of Windows. The copy below uses the same size() + 1, so the caller's string is
  // terminated.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

// Both parameters must deduce the same T, so a caller that holds a fake class first wraps it in a
// ComPtr of the interface its out parameter names.
template <class T>
HRESULT hand_out(const ComPtr<T>& object, T** out) {
  if (!out) return E_POINTER;
  *out = object.get();
  // The caller gets a reference of its own. The ComPtr passed in is often a temporary that ends
  // with the calling statement, so its reference cannot be the one handed out.
  if (*out) (*out)->AddRef();
  return S_OK;
}

// "After running Close, all methods fail" (ICoreWebView2Controller::Close),
// with the error the engine gives for an object in the wrong state.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Shared body of the view's add_ methods. A closed view fails first, then a registration the test
// chose to refuse, then null arguments; each failure leaves slot and token untouched. A slot holds
// one handler, so a second registration for the same event replaces the first.
template <class T, class Handler>
HRESULT keep(const FakeView& view, const wchar_t* event, Handler* handler, ComPtr<T>& slot,
             EventRegistrationToken* token) {
  if (view.closed) return kClosed;
  if (view.refused_registration == event) return E_FAIL;
  if (!handler || !token) return E_POINTER;
  slot = ComPtr<T>::retain(handler);
  // One counter exists per template instantiation, hence per handler interface, and it runs on
  // across views: the first registration gets 1, the next 2. Top-level and frame
  // NavigationStarting use the same interface and so draw from the same series.
  static INT64 next = 1;
  token->value = next++;
  return S_OK;
}

// The raising method keeps its own reference to this object across Invoke and reads the public
// cancelled field afterwards; that is how a handler's put_Cancel gets back to the test.
class FakeNavigationStartingArgs final : public StubICoreWebView2NavigationStartingEventArgs {
 public:
  FakeNavigationStartingArgs(std::wstring uri, bool redirected)
      : uri_(std::move(uri)), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    *redirected = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
  bool redirected_;
};

// Answers its getters from one LoadOutcome. The site_zoom in that struct is not exposed here;
// navigate_document applies it to the controller before this event is raised.
class FakeNavigationCompletedArgs final : public StubICoreWebView2NavigationCompletedEventArgs2 {
 public:
  explicit FakeNavigationCompletedArgs(FakeView::LoadOutcome outcome) : outcome_(outcome) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = outcome_.success ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = outcome_.error;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
    *status = outcome_.http_status;
    return S_OK;
  }

 private:
  FakeView::LoadOutcome outcome_;
};

class FakeRequest final : public StubICoreWebView2WebResourceRequest {
 public:
  explicit FakeRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }

 private:
  std::wstring uri_;
};

// Carries a request to the handler and the handler's response back. The response is retained
// because the handler may drop its own reference before Invoke returns.
class FakeResourceArgs final : public StubICoreWebView2WebResourceRequestedEventArgs {
 public:
  explicit FakeResourceArgs(std::wstring uri)
      : request_(ComPtr<FakeRequest>::adopt(new FakeRequest(std::move(uri)))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return hand_out(ComPtr<ICoreWebView2WebResourceRequest>::retain(request_.get()), request);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::retain(response);
    return S_OK;
  }
  // The pointer is borrowed and stays valid only while these arguments hold the response;
  // raise_resource_request therefore retains it before they go out of scope. It is null when no
  // response was put.
  [[nodiscard]] ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

 private:
  ComPtr<FakeRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

class FakeProcessFailedArgs final : public StubICoreWebView2ProcessFailedEventArgs {
 public:
  explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

}  // namespace

// Counted rather than flagged, so a test can tell a deferral completed once from one completed
// twice or not at all.
HRESULT FakeDeferral::Complete() {
  ++completions;
  return S_OK;
}

HRESULT FakeNewWindowArgs::get_Uri(LPWSTR* uri) {
  return hand_out(uri_, uri);
}
HRESULT FakeNewWindowArgs::get_IsUserInitiated(BOOL* by_user) {
  *by_user = user_initiated_ ? TRUE : FALSE;
  return S_OK;
}
// Retained so that the window can still be inspected after the handler has returned, through the
// arguments raise_new_window gives back.
HRESULT FakeNewWindowArgs::put_NewWindow(ICoreWebView2* window) {
  new_window = ComPtr<ICoreWebView2>::retain(window);
  return S_OK;
}
HRESULT FakeNewWindowArgs::put_Handled(BOOL value) {
  handled = value;
  return S_OK;
}
// Each call hands out the same deferral object, so its completion count covers every deferral
// taken from these arguments.
HRESULT FakeNewWindowArgs::GetDeferral(ICoreWebView2Deferral** out) {
  return hand_out(ComPtr<ICoreWebView2Deferral>::retain(deferral.get()), out);
}

// The settings are optionals that stay empty until written, which lets a test tell a setting put
// to FALSE from one never touched.
HRESULT FakeSettings::put_AreHostObjectsAllowed(BOOL allowed) {
  host_objects = allowed;
  return S_OK;
}
HRESULT FakeSettings::put_IsWebMessageEnabled(BOOL enabled) {
  web_messages = enabled;
  return S_OK;
}
HRESULT FakeSettings::put_AreDevToolsEnabled(BOOL enabled) {
  dev_tools = enabled;
  return S_OK;
}

HRESULT FakeView::get_Settings(ICoreWebView2Settings** out) {
  return hand_out(ComPtr<ICoreWebView2Settings>::retain(settings.get()), out);
}
// Only records the address: no event is raised and source keeps its old value. A test that wants
// the load to happen follows up with navigate_document.
HRESULT FakeView::Navigate(LPCWSTR uri) {
  if (closed) return kClosed;
  navigations.emplace_back(uri);
  return S_OK;
}
HRESULT FakeView::get_Source(LPWSTR* uri) {
  return hand_out(source, uri);
}
HRESULT FakeView::get_DocumentTitle(LPWSTR* out) {
  return hand_out(title, out);
}
HRESULT FakeView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (closed) return kClosed;
  // "The injected script will apply to all future top level document and
  // child frame navigations": every frame runs what is recorded here.
  document_scripts.emplace_back(script);
  // The completion handler runs before this method returns, and it gets the same fixed id for
  // every script.
  if (handler) handler->Invoke(S_OK, L"script-1");
  return S_OK;
}
// The script is recorded but not run, and the completion handler is ignored, so nothing may wait
// for a result from it.
HRESULT FakeView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) {
  if (closed) return kClosed;
  executed_scripts.emplace_back(script);
  return S_OK;
}
HRESULT FakeView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  resource_filters.emplace_back(uri);
  return S_OK;
}
HRESULT FakeView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                         EventRegistrationToken* token) {
  return keep(*this, L"NavigationStarting", h, navigation_starting, token);
}
HRESULT FakeView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                          EventRegistrationToken* token) {
  return keep(*this, L"NavigationCompleted", h, navigation_completed, token);
}
HRESULT FakeView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                         EventRegistrationToken* token) {
  return keep(*this, L"NewWindowRequested", h, new_window_requested, token);
}
HRESULT FakeView::add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                           EventRegistrationToken* token) {
  return keep(*this, L"DocumentTitleChanged", h, title_changed, token);
}
HRESULT FakeView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                           EventRegistrationToken* token) {
  return keep(*this, L"WebResourceRequested", h, resource_requested, token);
}
HRESULT FakeView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                    EventRegistrationToken* token) {
  return keep(*this, L"ProcessFailed", h, process_failed, token);
}
// The remove_ methods of the view ignore the token and empty the event's slot, which is enough
// because a slot holds a single handler.
HRESULT FakeView::remove_NavigationStarting(EventRegistrationToken) {
  navigation_starting.reset();
  return S_OK;
}
HRESULT FakeView::remove_NavigationCompleted(EventRegistrationToken) {
  navigation_completed.reset();
  return S_OK;
}
HRESULT FakeView::remove_NewWindowRequested(EventRegistrationToken) {
  new_window_requested.reset();
  return S_OK;
}
HRESULT FakeView::remove_DocumentTitleChanged(EventRegistrationToken) {
  title_changed.reset();
  return S_OK;
}
HRESULT FakeView::remove_WebResourceRequested(EventRegistrationToken) {
  resource_requested.reset();
  return S_OK;
}
HRESULT FakeView::remove_ProcessFailed(EventRegistrationToken) {
  process_failed.reset();
  return S_OK;
}

HRESULT FakeView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                     EventRegistrationToken* token) {
  return keep(*this, L"ContentLoading", h, content_loading, token);
}
HRESULT FakeView::remove_ContentLoading(EventRegistrationToken) {
  content_loading.reset();
  return S_OK;
}
HRESULT FakeView::add_ContainsFullScreenElementChanged(
    ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventRegistrationToken* token) {
  return keep(*this, L"ContainsFullScreenElementChanged", h, full_screen_changed, token);
}
HRESULT FakeView::remove_ContainsFullScreenElementChanged(EventRegistrationToken) {
  full_screen_changed.reset();
  return S_OK;
}
// The full-screen event is invoked with null arguments, so a handler learns the new state by
// calling this getter.
HRESULT FakeView::get_ContainsFullScreenElement(BOOL* full) {
  if (closed) return kClosed;
  *full = full_screen;
  return S_OK;
}
HRESULT FakeView::add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                           EventRegistrationToken* token) {
  return keep(*this, L"WindowCloseRequested", h, close_requested, token);
}
HRESULT FakeView::remove_WindowCloseRequested(EventRegistrationToken) {
  close_requested.reset();
  return S_OK;
}
HRESULT FakeView::add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                              EventRegistrationToken* token) {
  return keep(*this, L"FrameNavigationStarting", h, frame_navigation_starting, token);
}
HRESULT FakeView::remove_FrameNavigationStarting(EventRegistrationToken) {
  frame_navigation_starting.reset();
  return S_OK;
}

// Called when the controller closes. Each handler slot of the view must be reset here: one left
// out would keep its handler referenced and would still fire when a test raises that event on a
// closed view.
void FakeView::release_handlers() {
  navigation_starting.reset();
  navigation_completed.reset();
  new_window_requested.reset();
  title_changed.reset();
  resource_requested.reset();
  process_failed.reset();
  content_loading.reset();
  full_screen_changed.reset();
  close_requested.reset();
  frame_navigation_starting.reset();
}

// Each slot is tested right before its own Invoke, not once at the start, because an earlier
// handler in the sequence may have removed later ones or closed the controller.
FakeView::NavigationOutcome FakeView::navigate_document(const std::wstring& uri,
                                                        LoadOutcome outcome) {
  const NavigationOutcome started = raise_navigation_starting(uri);
  // This path returns before source is assigned, so after a cancelled navigation get_Source still
  // answers the previous address.
  if (started.cancelled) {
    // "WebView2 will report the navigation as 'unsuccessful' if ... the app
    // cancel[s] a navigation", with OPERATION_CANCELED among the statuses it
    // names as no catastrophe (NavigationCompletedEventArgs::IsSuccess).
    auto args = ComPtr<FakeNavigationCompletedArgs>::adopt(new FakeNavigationCompletedArgs(
        {false, 0, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 1.0}));
    if (navigation_completed) navigation_completed->Invoke(this, args.get());
    return started;
  }
  // Set before ContentLoading, so handlers of that and the later events already read the new
  // address.
  source = uri;
  if (content_loading) content_loading->Invoke(this, nullptr);
  // "When the zoom factor changes due to a navigation change, the
  // ZoomFactorChanged event is raised right after the ContentLoading event."
  if (controller && controller->zoom_factor != outcome.site_zoom) {
    controller->raise_zoom_changed(outcome.site_zoom);
  }
  auto args = ComPtr<FakeNavigationCompletedArgs>::adopt(new FakeNavigationCompletedArgs(outcome));
  if (navigation_completed) navigation_completed->Invoke(this, args.get());
  return started;
}

FakeView::NavigationOutcome FakeView::navigate_document(const std::wstring& uri) {
  return navigate_document(uri, LoadOutcome{});
}

// Uses only the frame slot and leaves source alone, since a frame's address is not the document's.
// With no handler registered the outcome is not cancelled.
FakeView::NavigationOutcome FakeView::raise_frame_navigation_starting(const std::wstring& uri) {
  auto args = ComPtr<FakeNavigationStartingArgs>::adopt(new FakeNavigationStartingArgs(uri, false));
  if (frame_navigation_starting) frame_navigation_starting->Invoke(this, args.get());
  return {args->cancelled != FALSE};
}

// The state is stored first, because the handler reads it back through
// get_ContainsFullScreenElement during the call.
void FakeView::raise_full_screen(bool full) {
  full_screen = full ? TRUE : FALSE;
  if (full_screen_changed) full_screen_changed->Invoke(this, nullptr);
}

void FakeView::raise_window_close_requested() {
  if (close_requested) close_requested->Invoke(this, nullptr);
}

FakeView::NavigationOutcome FakeView::raise_navigation_starting(const std::wstring& uri,
                                                                bool redirected) {
  auto args =
      ComPtr<FakeNavigationStartingArgs>::adopt(new FakeNavigationStartingArgs(uri, redirected));
  if (navigation_starting) navigation_starting->Invoke(this, args.get());
  // BOOL is an integer type, so any nonzero value put by the handler counts as cancelled.
  return {args->cancelled != FALSE};
}

// Returns the arguments themselves, so a test can check the handled flag, the new window and the
// deferral, including a deferral completed long after the handler returned.
ComPtr<FakeNewWindowArgs> FakeView::raise_new_window(const std::wstring& uri, bool user_initiated) {
  auto args = ComPtr<FakeNewWindowArgs>::adopt(new FakeNewWindowArgs(uri, user_initiated));
  if (new_window_requested) new_window_requested->Invoke(this, args.get());
  return args;
}

// Raises the last event of a load by itself, with no NavigationStarting or ContentLoading before
// it. The empty braces give the default outcome: success with HTTP status 200.
void FakeView::raise_navigation_completed(const std::wstring& uri) {
  source = uri;
  auto args = ComPtr<FakeNavigationCompletedArgs>::adopt(new FakeNavigationCompletedArgs({}));
  if (navigation_completed) navigation_completed->Invoke(this, args.get());
}

// The title is stored before the event, whose arguments are null, so the handler finds the new
// text through get_DocumentTitle.
void FakeView::raise_title_changed(const std::wstring& text) {
  title = text;
  if (title_changed) title_changed->Invoke(this, nullptr);
}

ComPtr<FakeResponse> FakeView::raise_resource_request(const std::wstring& uri) {
  auto args = ComPtr<FakeResourceArgs>::adopt(new FakeResourceArgs(uri));
  if (resource_requested) resource_requested->Invoke(this, args.get());
  // Only the fake environment makes responses, so the one put is a FakeResponse.
  return ComPtr<FakeResponse>::retain(static_cast<FakeResponse*>(args->response()));
}

void FakeView::raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto args = ComPtr<FakeProcessFailedArgs>::adopt(new FakeProcessFailedArgs(kind));
  if (process_failed) process_failed->Invoke(this, args.get());
}

HRESULT FakeController::get_CoreWebView2(ICoreWebView2** out) {
  return hand_out(ComPtr<ICoreWebView2>::retain(view.get()), out);
}
HRESULT FakeController::put_Bounds(RECT value) {
  bounds = value;
  return S_OK;
}
HRESULT FakeController::get_Bounds(RECT* value) {
  *value = bounds;
  return S_OK;
}
HRESULT FakeController::put_IsVisible(BOOL value) {
  visible = value;
  return S_OK;
}
HRESULT FakeController::get_IsVisible(BOOL* value) {
  *value = visible;
  return S_OK;
}
HRESULT FakeController::get_ZoomFactor(double* factor) {
  *factor = zoom_factor;
  return S_OK;
}
HRESULT FakeController::put_ZoomFactor(double factor) {
  if (closed) return kClosed;
  // "When it is modified using the ZoomFactor property, the internal zoom
  // factor is updated immediately and no ZoomFactorChanged event is raised."
  zoom_factor = factor;
  return S_OK;
}
HRESULT FakeController::add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                              EventRegistrationToken* token) {
  if (closed) return kClosed;
  // The event belongs to the controller, but the refusal is looked up on the view, so one string
  // there can name either a view's registration or this one.
  if (view->refused_registration == L"ZoomFactorChanged") return E_FAIL;
  zoom_changed = ComPtr<ICoreWebView2ZoomFactorChangedEventHandler>::retain(h);
  token->value = 1;
  return S_OK;
}
HRESULT FakeController::remove_ZoomFactorChanged(EventRegistrationToken) {
  zoom_changed.reset();
  return S_OK;
}
void FakeController::raise_zoom_changed(double factor) {
  // Stored before the handler runs, so that get_ZoomFactor called from inside it answers the new
  // level. Unlike put_ZoomFactor, this path does raise the event.
  zoom_factor = factor;
  if (zoom_changed) zoom_changed->Invoke(this, nullptr);
}
HRESULT FakeController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
  if (closed) return kClosed;
  ++focus_moves;
  return S_OK;
}
HRESULT FakeController::NotifyParentWindowPositionChanged() {
  if (closed) return kClosed;
  ++position_notices;
  return S_OK;
}
// A second Close fails like the other methods that check the flag.
HRESULT FakeController::Close() {
  if (closed) return kClosed;
  // "The WebView releases the associated references to any associated
  // event handlers when Close is run."
  closed = true;
  // The view's methods test their own flag, not the controller's, so both must be set. Emptying
  // the slots as well makes events raised later on this view reach no handler.
  view->closed = true;
  view->release_handlers();
  zoom_changed.reset();
  return S_OK;
}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  // Checked before the failure flag is consumed, so a held request fails or succeeds only when it
  // is released. The handler is retained because it must outlive this call.
  if (hold_controllers) {
    held_.emplace_back(
        parent, ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler));
    return S_OK;
  }
  // The exchange makes the failure one-shot: this request completes with E_ABORT and the next one
  // succeeds.
  if (std::exchange(fail_next_controller, false)) return handler->Invoke(E_ABORT, nullptr);
  auto view = ComPtr<FakeView>::adopt(new FakeView);
  view->environment = this;
  view->refused_registration = std::exchange(refuse_registration, L"");
  auto controller = ComPtr<FakeController>::adopt(new FakeController(parent, view));
  // A plain pointer back, since the controller already holds a reference to the view; a second
  // counted reference would form a cycle that keeps both alive.
  view->controller = controller.get();
  // Stored before the handler is invoked, so code running inside the completion already finds the
  // controller in the list.
  controllers.push_back(controller);
  return handler->Invoke(S_OK, controller.get());
}

void FakeEnvironment::complete_held_controllers() {
  // Must be cleared before the loop, or the calls below would put each request straight back into
  // the held list.
  hold_controllers = false;
  // The list is moved out first, so a handler that asks for another controller cannot change the
  // container being walked. Requests complete in the order they were made; with two held and
  // fail_next_controller set, the first fails and the second gets its controller.
  for (auto& [parent, handler] : std::exchange(held_, {})) {
    CreateCoreWebView2Controller(parent, handler.get());
  }
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                   LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** out) {
  auto response = ComPtr<FakeResponse>::adopt(new FakeResponse);
  response->status = status;
  response->reason = reason ? reason : L"";
  response->headers = headers ? headers : L"";
  if (content) {
    char chunk[4096];
    ULONG read = 0;
    // At the end of the stream Read may still return a success code, so a count of zero is what
    // ends the loop. A stream of 5000 bytes that fills each chunk gives 4096, then 904, then 0. A
    // failed read ends the loop too, keeping the bytes read so far.
    while (SUCCEEDED(content->Read(chunk, sizeof(chunk), &read)) && read > 0) {
      // The explicit length keeps zero bytes in the body, which matters for binary content such as
      // images.
      response->body.append(chunk, read);
    }
  }
  *out = response.get();
  (*out)->AddRef();
  return S_OK;
}

win::WebView2EnvironmentFactory FakeEngine::factory() {
  // The function captures this engine by pointer, so the engine must stay alive and in place for
  // as long as the factory may be called.
  return [this](const std::wstring& folder, const std::wstring& arguments,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    // Recorded ahead of every check, so starts that fail are listed here as well.
    user_data_folders.push_back(folder);
    browser_arguments.push_back(arguments);
    // The engine runs only on a single-threaded apartment: "the create call
    // returns CO_E_NOTINITIALIZED" without COM, and RPC_E_CHANGED_MODE on a
    // thread of the multithreaded apartment.
    APTTYPE apartment{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&apartment, &qualifier))) return CO_E_NOTINITIALIZED;
    // The first single-threaded apartment of a process reports itself as APTTYPE_MAINSTA and later
    // ones as APTTYPE_STA, so both are accepted.
    if (apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
    // A failure returned here comes before the queue below is read, so it uses up none of the
    // planned start failures and the completion handler is not called.
    if (FAILED(answer)) return answer;
    std::optional<StartFailure> failure;
    // One entry is used per start. With Environment then Controller queued, the first start
    // completes with access denied, the second yields an environment whose first controller fails,
    // and the third works. An empty optional equals neither value.
    if (!start_failures.empty()) {
      failure = start_failures.front();
      start_failures.pop_front();
    }
    if (failure == StartFailure::Environment) {
      return completed->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
    }
    auto environment = ComPtr<FakeEnvironment>::adopt(new FakeEnvironment);
    environment->fail_next_controller = failure == StartFailure::Controller;
    // Passed on only when an environment is really made; a start that failed above leaves the
    // refusal in place for the next one.
    environment->refuse_registration = std::exchange(refuse_registration, L"");
    environments.push_back(environment);
    return completed->Invoke(S_OK, environment.get());
  };
}

FakeEnvironment* FakeEngine::environment() const {
  return environments.empty() ? nullptr : environments.back().get();
}
// Needs an environment that has already made a controller, otherwise there is nothing to refer to.
// Later controllers, such as those for popups, do not change the answer, but a new start does,
// because it adds a new latest environment.
FakeController& FakeEngine::main_controller() const {
  return *environment()->controllers.front().get();
}
FakeView& FakeEngine::main_view() const {
  return *main_controller().view.get();
}

}  // namespace velmora::test
