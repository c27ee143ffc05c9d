#pragma once

// A top-level window filled by a web view: the requests the program makes of
// it. Every method is called on the main thread; failures are dropped by the
// implementation, since no caller could do anything about them.

#include <functional>
#include <string>
#include <string_view>

#include "base/url.h"

namespace velmora::platform {

enum class LoadEvent { Started, Finished };
enum class NavigationDecision { Allow, Cancel };
enum class NewWindowDecision { Allow, Deny };
enum class CloseResponse { Proceed, Veto };

class WebWindow;

// Hooks that the window's web view calls on the main thread.
struct WebViewHooks {
  // Judges a top-level navigation. Allow has no other effect; on Cancel the
  // hook has already done what happens instead (hand the address to the
  // browser, ...) and the window cancels the navigation. A navigation is
  // cancelled at most once, so Cancel comes once per navigation.
  std::function<NavigationDecision(const Url&)> navigation;
  // Every request of a page to open a new window.
  std::function<NewWindowDecision(const Url&)> new_window;
  // A top-level load started or finished; `url` is the page's address, which
  // after a failed load is the address that failed.
  std::function<void(WebWindow&, const Url&, LoadEvent)> page_load;
  // The top-level document's title changed.
  std::function<void(WebWindow&, std::string_view)> title_changed;
  // The user chose another zoom level (keys or wheel); the window has applied it.
  std::function<void(double)> zoom_changed;
  // Whether a link may be offered to the user's browser from the context
  // menu, and handing it over when the user picks that entry.
  std::function<bool(const Url&)> can_open_in_browser;
  std::function<void(const Url&)> open_in_browser;
};

struct WebWindowSettings {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;  // Inner size, logical pixels.
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centred = false;
  // Injected into every top-level document at document start; never into frames.
  std::string document_script;
  // The page zoom the view starts with; 1 is 100 %.
  double zoom_level = 1.0;
};

class WebWindow {
 public:
  virtual ~WebWindow() = default;

  [[nodiscard]] virtual std::string_view label() const = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // `activation_token` is the token a launcher gave a later launch of the
  // program (empty when there is none); with it, desktops that prevent focus
  // stealing let this process take the foreground.
  virtual void focus(std::string_view activation_token) = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void navigate(std::string_view url) = 0;
  // Queues a script in the current top-level document; no result comes back.
  virtual void evaluate_script(std::string_view script) = 0;
  // Called for every close request (title-bar button, Alt+F4, window manager).
  virtual void set_close_handler(std::function<CloseResponse(WebWindow&)> handler) = 0;
};

}  // namespace velmora::platform
