#pragma once

// What the user answered when a site asked for a permission, by origin, and
// the file that keeps those answers between runs.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora {

inline constexpr std::string_view kPermissionFileName = "permissions.json";

enum class PermissionKind { Notifications, Microphone, Camera, Geolocation };
enum class PermissionAnswer { Allow, Block };

// The key of a kind in the file: "notifications", "microphone", "camera",
// "geolocation".
[[nodiscard]] std::string_view permission_kind_key(PermissionKind kind);

// The origin of a page's address as people read it: scheme, "://", host and
// the port when one is given. None for an address without a host (about:,
// data:, blob: and the like).
[[nodiscard]] std::optional<std::string> web_origin(std::string_view url);

// The question asked in the window, naming the origin and what it wants.
// `kinds` holds one kind, or microphone and camera together.
[[nodiscard]] std::string permission_question_text(std::string_view origin,
                                                   const std::vector<PermissionKind>& kinds);
// The question asked when the program cannot tell whether the page or a
// frame of another site in it asked: it names the page's origin and says
// that an embedded site may be the one asking.
[[nodiscard]] std::string unsure_permission_question_text(std::string_view page_origin,
                                                          const std::vector<PermissionKind>& kinds);

class PermissionStore {
 public:
  // Reads the file's text: a JSON object of origins, each an object of kind
  // keys with the answer "allow" or "block". An entry with an unknown kind
  // or answer is skipped, so a later version's entries do not make the rest
  // unreadable; text that is not such an object is an error.
  [[nodiscard]] static Result<PermissionStore> parse(std::string_view text);

  // The file's text, origins and kinds in a stable order.
  [[nodiscard]] std::string serialize() const;

  // The remembered answer, or none when the user was never asked.
  [[nodiscard]] std::optional<PermissionAnswer> answer(std::string_view origin,
                                                       PermissionKind kind) const;
  // The answer for several kinds asked at once: block when any of them was
  // blocked, allow when all were allowed, otherwise none.
  [[nodiscard]] std::optional<PermissionAnswer> answer(
      std::string_view origin, const std::vector<PermissionKind>& kinds) const;

  void remember(std::string_view origin, PermissionKind kind, PermissionAnswer answer);

  // The origins whose answer for `kind` is `answer`.
  [[nodiscard]] std::vector<std::string> origins(PermissionKind kind,
                                                 PermissionAnswer answer) const;

 private:
  std::map<std::string, std::map<PermissionKind, PermissionAnswer>, std::less<>> answers_;
};

}  // namespace velmora
