#pragma once

// Diagnostics for failures the user does not see: one line each, in the
// system's log where the platform entry installs a sink for it, on standard
// error otherwise. Lines name what failed and why; never a cookie, a token,
// a secret or a URL that may carry one.

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

enum class LogLevel { Warning, Message };

using LogSink = void (*)(LogLevel level, std::string_view line);

namespace detail {
inline std::atomic<LogSink>& log_sink() {
  static std::atomic<LogSink> sink{nullptr};
  return sink;
}
}  // namespace detail

// Installed once, by the program's entry, before anything may log.
inline void install_log_sink(LogSink sink) {
  detail::log_sink().store(sink);
}

inline void log_line(LogLevel level, std::string_view line) {
  if (LogSink sink = detail::log_sink().load()) {
    sink(level, line);
    return;
  }
  const std::string text = "velmora-ia: " + std::string(line) + "\n";
  std::fputs(text.c_str(), stderr);
}

inline void log_warning(std::string_view line) {
  log_line(LogLevel::Warning, line);
}

}  // namespace velmora
