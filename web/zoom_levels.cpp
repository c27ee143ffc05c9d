#include "web/zoom_levels.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

namespace velmora {
namespace {

// The steps a browser offers around 100 %; 0.67 rather than two thirds, so
// the level shown and the level saved are the same number.
constexpr std::array<double, 13> kSteps = {0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

// Levels a float computation left a hair off a step still count as that step.
constexpr double kTolerance = 1e-6;

// A file larger than this is not ours.
constexpr std::streamsize kLargestFile = 4096;

}  // namespace

double zoom_in(double level) {
  for (double step : kSteps) {
    if (step > level + kTolerance) return step;
  }
  return kSteps.back();
}

double zoom_out(double level) {
  for (auto step = kSteps.rbegin(); step != kSteps.rend(); ++step) {
    if (*step < level - kTolerance) return *step;
  }
  return kSteps.front();
}

Result<double> parse_zoom_file(std::string_view text) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return Error("the zoom file is no object");
  const auto found = document.find("workspace");
  if (found == document.end() || !found->is_number()) {
    return Error("the zoom file holds no level");
  }
  const double level = found->get<double>();
  if (!std::isfinite(level) || level < kSmallestZoom - kTolerance ||
      level > kLargestZoom + kTolerance) {
    return Error("the zoom level is out of range");
  }
  return level;
}

std::string serialize_zoom_file(double level) {
  return nlohmann::json{{"workspace", level}}.dump(2);
}

double read_zoom_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return kDefaultZoom;
  std::string text(static_cast<size_t>(kLargestFile) + 1, '\0');
  file.read(text.data(), kLargestFile + 1);
  if (file.bad() || file.gcount() > kLargestFile) return kDefaultZoom;
  text.resize(static_cast<size_t>(file.gcount()));
  const Result<double> level = parse_zoom_file(text);
  return level ? *level : kDefaultZoom;
}

}  // namespace velmora
