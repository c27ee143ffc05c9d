#include "web/unresponsive_renderer.h"

namespace velmora {

RendererVerdict UnresponsiveRenderer::reported_at(Clock::time_point now) {
  if (!last_ || now - *last_ > kLongestGap) first_ = now;
  last_ = now;
  if (now - *first_ < kSustained) return RendererVerdict::Wait;
  // Once ended, the next unresponsive renderer is a new one.
  reset();
  return RendererVerdict::Restart;
}

}  // namespace velmora
