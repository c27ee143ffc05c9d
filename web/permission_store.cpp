/*
 * Keeps allow or block answers per origin in a nested map, turns that map into JSON text and back,
 * and words the Portuguese questions put to the user. The key functions are shared by parse and
 * serialize, so what one writes the other reads. Lookups and changes touch memory only: a
 * remembered answer lasts between runs only once the caller stores the text from serialize.
 */
#include "web/permission_store.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "base/url.h"

namespace velmora {
namespace {

// A kind missing from this list would still be written by serialize, but parse would skip its key
// and the answer would be lost.
constexpr std::array kKinds{PermissionKind::Notifications, PermissionKind::Microphone,
                            PermissionKind::Camera, PermissionKind::Geolocation};

std::optional<PermissionKind> kind_from_key(std::string_view key) {
  for (PermissionKind kind : kKinds) {
    if (permission_kind_key(kind) == key) return kind;
  }
  return std::nullopt;
}

std::string_view answer_key(PermissionAnswer answer) {
  return answer == PermissionAnswer::Allow ? "allow" : "block";
}

bool has(const std::vector<PermissionKind>& kinds, PermissionKind kind) {
  for (PermissionKind k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

// What the question says the asker wants.
std::string wanted(const std::vector<PermissionKind>& kinds) {
  // The pair is tested first; otherwise the microphone line would answer for both and the question
  // would leave out the camera.
  if (has(kinds, PermissionKind::Microphone) && has(kinds, PermissionKind::Camera)) {
    return "usar o seu microfone e a sua c\u00e2mera";
  }
  if (has(kinds, PermissionKind::Microphone)) return "usar o seu microfone";
  if (has(kinds, PermissionKind::Camera)) return "usar a sua c\u00e2mera";
  if (has(kinds, PermissionKind::Geolocation)) return "saber a sua localiza\u00e7\u00e3o";
  // Reached for notifications, and also for an empty list.
  return "mostrar notifica\u00e7\u00f5es";
}

}  // namespace

std::string_view permission_kind_key(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Notifications:
      return "notifications";
    case PermissionKind::Microphone:
      return "microphone";
    case PermissionKind::Camera:
      return "camera";
    case PermissionKind::Geolocation:
      return "geolocation";
  }
  return "";
}

std::optional<std::string> web_origin(std::string_view url) {
  std::optional<Url> parts = Url::split(url);
  // An address that cannot be split gets no origin, just like one without a host.
  if (!parts || parts->host.empty()) return std::nullopt;
  std::string origin = parts->scheme + "://" + parts->host;
  if (!parts->port.empty()) origin += ":" + parts->port;
  return origin;
}

std::string permission_question_text(std::string_view origin,
                                     const std::vector<PermissionKind>& kinds) {
  return std::string(origin) + " quer " + wanted(kinds) + ".";
}

std::string unsure_permission_question_text(std::string_view page_origin,
                                            const std::vector<PermissionKind>& kinds) {
  return std::string(page_origin) + " ou um site incorporado na p\u00e1gina quer " + wanted(kinds) +
         ".";
}

Result<PermissionStore> PermissionStore::parse(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // check turns into an error.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return Error("the permission answers are not a JSON object");
  }
  PermissionStore store;
  for (const auto& [origin, kinds] : document.items()) {
    if (!kinds.is_object()) continue;
    for (const auto& [key, value] : kinds.items()) {
      const std::optional<PermissionKind> kind = kind_from_key(key);
      // The string check must come before get_ref, which throws on a value of another type.
      if (!kind || !value.is_string()) continue;
      const auto& answer = value.get_ref<const std::string&>();
      if (answer == answer_key(PermissionAnswer::Allow)) {
        // The origin's entry is created only here and in the branch below, so an origin with no
        // usable answer leaves nothing in the store.
        store.answers_[origin][*kind] = PermissionAnswer::Allow;
      } else if (answer == answer_key(PermissionAnswer::Block)) {
        store.answers_[origin][*kind] = PermissionAnswer::Block;
      }
    }
  }
  return store;
}

std::string PermissionStore::serialize() const {
  // ordered_json keeps insertion order, so origins come out sorted by the map and kinds in the
  // order of their enum.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [origin, kinds] : answers_) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    for (const auto& [kind, answer] : kinds) {
      entry[std::string(permission_kind_key(kind))] = std::string(answer_key(answer));
    }
    document[origin] = std::move(entry);
  }
  return document.dump(2);
}

std::optional<PermissionAnswer> PermissionStore::answer(std::string_view origin,
                                                        PermissionKind kind) const {
  const auto entry = answers_.find(origin);
  if (entry == answers_.end()) return std::nullopt;
  const auto found = entry->second.find(kind);
  if (found == entry->second.end()) return std::nullopt;
  return found->second;
}

std::optional<PermissionAnswer> PermissionStore::answer(
    std::string_view origin, const std::vector<PermissionKind>& kinds) const {
  // Without this check the loop would find nothing against an empty list and the result would be
  // Allow.
  if (kinds.empty()) return std::nullopt;
  bool all_allowed = true;
  for (PermissionKind kind : kinds) {
    const std::optional<PermissionAnswer> one = answer(origin, kind);
    // A block settles the matter at once, whatever the other kinds say. With microphone allowed,
    // an unanswered camera gives none, while a blocked camera gives Block.
    if (one == PermissionAnswer::Block) return PermissionAnswer::Block;
    if (one != PermissionAnswer::Allow) all_allowed = false;
  }
  if (all_allowed) return PermissionAnswer::Allow;
  return std::nullopt;
}

void PermissionStore::remember(std::string_view origin, PermissionKind kind,
                               PermissionAnswer answer) {
  // Creates the origin's entry when needed and replaces an earlier answer for the same kind.
  answers_[std::string(origin)][kind] = answer;
}

std::vector<std::string> PermissionStore::origins(PermissionKind kind,
                                                  PermissionAnswer answer) const {
  std::vector<std::string> found;
  for (const auto& [origin, kinds] : answers_) {
    const auto entry = kinds.find(kind);
    if (entry != kinds.end() && entry->second == answer) found.push_back(origin);
  }
  return found;
}

}  // namespace velmora
