#pragma once

// The main window's navigation and new-window hooks: they ask the navigation
// policy and carry out its decision with the running application.

#include "base/url.h"
#include "lifecycle/application.h"
#include "platform/web_window.h"

namespace velmora {

// Asked before every top-level navigation of the main window.
[[nodiscard]] platform::NavigationDecision navigation_hook(const AppHandle& app, const Url& url);

// Asked whenever a page of the main window requests a new window.
[[nodiscard]] platform::NewWindowDecision new_window_hook(const AppHandle& app, const Url& url);

// A link the user asked, from the context menu, to open in the browser: it is
// handed to the desktop's default handler when its scheme is one a page may
// send there (may_hand_to_desktop), and dropped otherwise.
void open_link_in_browser(const AppHandle& app, const Url& url);

// Brings the main window to the workspace URL from a detached task, so that
// the navigation starts after the hook that asked for it has returned.
void start_workspace_redirect(const AppHandle& app);

}  // namespace velmora
