/*
 * Builds the title from the trimmed document title, so one made only of whitespace gives the
 * product name alone.
 */
#include "window/window_title.h"

#include "base/text.h"
#include "config/build_settings.h"

namespace velmora {

std::string window_title_for(std::string_view document_title) {
  const std::string_view trimmed = text::trim_unicode_whitespace(document_title);
  if (trimmed.empty() || trimmed == build::kProductName) return std::string(build::kProductName);
  return std::string(trimmed) + " \u2014 " + std::string(build::kProductName);
}

}  // namespace velmora
