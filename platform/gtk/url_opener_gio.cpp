/*
 * Opens addresses through GIO, which launches the desktop's default application for the address's
 * scheme.
 */
#include <gio/gio.h>

#include <string>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gtk_platform.h"

namespace velmora::gtk {
namespace {

class GioUrlOpener final : public platform::UrlOpener {
 public:
  Result<void> open(std::string_view url) override {
    // GIO needs a null-terminated string, which a string_view does not guarantee; the copy also
    // serves the error message.
    const std::string text(url);
    GErrorOut error;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out_param())) {
      return error.to_error("cannot open " + text + ": ");
    }
    return ok();
  }
};

}  // namespace

std::unique_ptr<platform::UrlOpener> create_url_opener() {
  return std::make_unique<GioUrlOpener>();
}

}  // namespace velmora::gtk
