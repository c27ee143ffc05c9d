#include "web/permission_askers.h"

#include <algorithm>
#include <array>

#include "web/permission_store.h"

namespace velmora {
namespace {

constexpr std::array kCalls{PermissionCall::Notifications, PermissionCall::Media,
                            PermissionCall::Geolocation};

}  // namespace

std::string_view permission_call_key(PermissionCall call) {
  switch (call) {
    case PermissionCall::Notifications:
      return "notifications";
    case PermissionCall::Media:
      return "media";
    case PermissionCall::Geolocation:
      return "geolocation";
  }
  return "";
}

std::optional<PermissionCall> permission_call_from_key(std::string_view key) {
  for (PermissionCall call : kCalls) {
    if (permission_call_key(call) == key) return call;
  }
  return std::nullopt;
}

void PermissionAskers::asked(std::uint64_t report, PermissionCall call,
                             std::string_view frame_origin) {
  reports_.push_back(Report{.id = report, .call = call, .origin = web_origin(frame_origin)});
}

void PermissionAskers::settled(std::uint64_t report) {
  std::erase_if(reports_, [report](const Report& open) { return open.id == report; });
}

std::optional<Asker> PermissionAskers::attribute(PermissionCall call, std::string_view page_uri) {
  std::optional<std::string> page_origin = web_origin(page_uri);
  if (!page_origin) return std::nullopt;
  const auto is_call = [call](const Report& open) { return open.call == call; };
  const auto oldest = std::find_if(reports_.begin(), reports_.end(), is_call);
  if (oldest == reports_.end()) {
    unsure_.insert(call);
    return Asker{.origin = std::move(*page_origin), .certainty = AskerCertainty::Unsure};
  }
  // Open reports of different origins leave it open which of them the
  // request is. A frame without an origin to name (a sandboxed frame, a data:
  // document) cannot be named either.
  const std::optional<std::string> origin = oldest->origin;
  const bool agreed = std::all_of(oldest, reports_.end(), [&](const Report& open) {
    return !is_call(open) || open.origin == origin;
  });
  // The report is used up even when it cannot name the frame, so that it is
  // not matched with a later request.
  reports_.erase(oldest);
  if (!agreed) unsure_.insert(call);
  if (unsure_.contains(call) || !origin) {
    return Asker{.origin = std::move(*page_origin), .certainty = AskerCertainty::Unsure};
  }
  return Asker{.origin = *origin, .certainty = AskerCertainty::Known};
}

bool PermissionAskers::open_for_others(PermissionCall call, std::string_view origin) const {
  return std::any_of(reports_.begin(), reports_.end(), [&](const Report& open) {
    return open.call == call && open.origin != origin;
  });
}

void PermissionAskers::page_changed() {
  reports_.clear();
  unsure_.clear();
}

}  // namespace velmora
