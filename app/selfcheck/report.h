#pragma once

// The self-check's plain-text report: one line per check, "ok <check>: <detail>"
// or "FAIL <check>: <reason>", then figures. Each line reaches standard output
// as soon as it is known, so a run that hangs still shows how far it came.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora::selfcheck {

class Report {
 public:
  void pass(std::string_view check, std::string_view detail);
  void fail(std::string_view check, std::string_view reason);
  // A line that is not a check (times, memory).
  void figure(std::string_view line);

  [[nodiscard]] bool all_passed() const { return failures_ == 0; }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  void add(std::string line);

  std::string text_;
  int failures_ = 0;
};

// Writes the report to `path` in full or not at all: a partial file is never
// left under that name.
[[nodiscard]] Result<void> write_report_file(const std::wstring& path, std::string_view text);

}  // namespace velmora::selfcheck
