#include "app/second_launch_activation.h"

#include <utility>

namespace velmora {
namespace {

// Only the main thread touches it, so it needs no lock.
std::optional<std::string>& pending_token() {
  static std::optional<std::string> token;
  return token;
}

}  // namespace

LaunchActivationScope::LaunchActivationScope(std::string token) {
  if (!token.empty()) pending_token() = std::move(token);
}

LaunchActivationScope::~LaunchActivationScope() {
  pending_token().reset();
}

std::optional<std::string> take_launch_activation_token() {
  return std::exchange(pending_token(), std::nullopt);
}

}  // namespace velmora
