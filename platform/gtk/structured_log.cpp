#include "platform/gtk/structured_log.h"

#include <glib.h>

#include <string>

#include "base/log.h"

namespace velmora::gtk {
namespace {

// Our own domain, so that `journalctl GLIB_DOMAIN=velmora-ia` finds these
// lines apart from the toolkit's.
constexpr char kLogDomain[] = "velmora-ia";

void structured_sink(LogLevel level, std::string_view line) {
  const std::string message(line);
  const GLogLevelFlags flags =
      level == LogLevel::Warning ? G_LOG_LEVEL_WARNING : G_LOG_LEVEL_MESSAGE;
  g_log_structured(kLogDomain, flags, "MESSAGE", "%s", message.c_str());
}

}  // namespace

void install_structured_log() {
  install_log_sink(structured_sink);
}

}  // namespace velmora::gtk
