#pragma once

// The built-in configuration: one immutable record with everything the program
// compiles in. It is built once at start-up and only read afterwards.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/semver.h"
#include "config/icon.h"

namespace velmora {

class Configuration {
 public:
  // Builds the record. `large_icon_size` is the system's large icon size in
  // pixels, or 0 when the system cannot tell it.
  [[nodiscard]] static Result<Configuration> create(int large_icon_size);

  [[nodiscard]] std::string_view product_name() const { return product_name_; }
  [[nodiscard]] std::string_view version_text() const { return version_text_; }
  [[nodiscard]] const SemanticVersion& version() const { return version_; }
  [[nodiscard]] std::string_view app_id() const { return app_id_; }
  [[nodiscard]] std::string_view package_author() const { return "Solvaren"; }
  [[nodiscard]] std::string_view package_description() const {
    return "VELMORA IA \u2014 VELMORA Workspace desktop";
  }
  [[nodiscard]] std::string_view package_name() const { return "velmora-ia"; }
  [[nodiscard]] const std::optional<RgbaImage>& default_icon() const { return default_icon_; }

  // The settings section of a named facility; only "updater" exists.
  [[nodiscard]] const nlohmann::json* facility_settings(std::string_view name) const;

  // Decompressed bytes of the asset stored under exactly `key`, or none.
  // Nothing is cached: every call decompresses again.
  [[nodiscard]] std::optional<std::vector<unsigned char>> asset(std::string_view key) const;

 private:
  Configuration() = default;

  std::string product_name_;
  std::string version_text_;
  SemanticVersion version_;
  std::string app_id_;
  std::optional<RgbaImage> default_icon_;
  nlohmann::json updater_;
};

// The Workspace's address, "https://" + host + "/workspace".
[[nodiscard]] std::string workspace_url();

// The start page's address on the local origin.
[[nodiscard]] std::string start_page_url();

}  // namespace velmora
