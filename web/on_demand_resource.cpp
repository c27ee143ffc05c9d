#include "web/on_demand_resource.h"

namespace velmora {

void OnDemandResource::used() {
  if (!loaded_) {
    loaded_ = true;
    ops_.load();
  }
  // A page may use it while its window is hidden; it is released again later.
  update_timer();
}

void OnDemandResource::window_shown() {
  ++shown_windows_;
  update_timer();
}

void OnDemandResource::window_hidden() {
  if (shown_windows_ > 0) --shown_windows_;
  update_timer();
}

void OnDemandResource::release_timer_fired() {
  timer_armed_ = false;
  if (!loaded_ || shown_windows_ > 0) return;
  loaded_ = false;
  ops_.release();
}

void OnDemandResource::update_timer() {
  const bool wanted = loaded_ && shown_windows_ == 0;
  if (wanted == timer_armed_) return;
  timer_armed_ = wanted;
  if (wanted) {
    ops_.arm_release_timer();
  } else {
    ops_.cancel_release_timer();
  }
}

}  // namespace velmora
