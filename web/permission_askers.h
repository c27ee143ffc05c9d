#pragma once

// Which frame of a page asked for a permission. The engine's requests do not
// say; the program's code in the web process reports each call of a page's
// permission functions with the calling frame's origin, read by that code
// and never from the page, and the window matches the engine's requests with
// those reports. A request that cannot be matched for sure is put to the user
// as the page's or one of its frames', and is neither decided by nor kept as
// a remembered answer.

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

// The families of permission functions a page calls; microphone and camera
// come from one function and one engine request.
enum class PermissionCall { Notifications, Media, Geolocation };

// The key of a family in the reports: "notifications", "media",
// "geolocation"; and back, none for an unknown key.
[[nodiscard]] std::string_view permission_call_key(PermissionCall call);
[[nodiscard]] std::optional<PermissionCall> permission_call_from_key(std::string_view key);

enum class AskerCertainty { Known, Unsure };

struct Asker {
  // The origin of the frame that asked; when unsure, the page's own.
  std::string origin;
  AskerCertainty certainty = AskerCertainty::Known;

  bool operator==(const Asker&) const = default;
};

class PermissionAskers {
 public:
  // A frame of `frame_origin` ("null" or empty when it has none to name)
  // called a permission function; `report` tells this call from the others
  // of the same web process.
  void asked(std::uint64_t report, PermissionCall call, std::string_view frame_origin);
  // The call's result reached the page: the engine decided without asking
  // (a page that is not allowed to ask, an answer the engine still holds) or
  // the request was answered.
  void settled(std::uint64_t report);
  // Who made the engine's request for `call` that came now, in the page at
  // `page_uri`; none when the page has no origin to name.
  //
  // The oldest open report of the family is the request's, and names its
  // origin when every open report of the family agrees on it. A request with
  // no report left was made by a frame around the reports (or reported too
  // late), and open reports of different origins leave it open which frame
  // asked: from then until the next page no request of that family is named
  // for sure, so a frame that once went around the reports or kept its own
  // report open can no longer have its requests matched with the reports of
  // the page's own calls.
  [[nodiscard]] std::optional<Asker> attribute(PermissionCall call, std::string_view page_uri);
  // Whether a frame of another origin than `origin`, or of none, has an open
  // report of the family: a question the engine asks about `origin` then
  // may be about that frame's request.
  [[nodiscard]] bool open_for_others(PermissionCall call, std::string_view origin) const;
  // A new page in the view: the reports of the one before are dropped.
  void page_changed();

 private:
  struct Report {
    std::uint64_t id;
    PermissionCall call;
    std::optional<std::string> origin;
  };

  std::deque<Report> reports_;
  std::set<PermissionCall> unsure_;
};

}  // namespace velmora
