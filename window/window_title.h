#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The window title for a document title: the trimmed title, " — " and the
// product name; the product name alone when the title is empty or is the
// product name itself.
[[nodiscard]] std::string window_title_for(std::string_view document_title);

}  // namespace velmora
