/*
 * Checks how permission answers are kept and how the user is asked for them. web_origin cuts an
 * address down to the origin, the question texts are built from an origin and the wanted kinds,
 * and PermissionStore holds one answer for each pair of origin and kind. The store is also written
 * to JSON text and read back, with well-formed and with damaged input.
 */
#include "web/permission_store.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Kinds = std::vector<PermissionKind>;
constexpr auto kAllow = PermissionAnswer::Allow;
constexpr auto kBlock = PermissionAnswer::Block;

// Path, query and fragment fall away while an explicit port stays. Addresses without a host, such
// as about: and data:, give no origin.
TEST(WebOrigin, NamesSchemeHostAndPort) {
  EXPECT_EQ(web_origin("https://workspace.example/app/?q=1#x"), "https://workspace.example");
  EXPECT_EQ(web_origin("https://127.0.0.1:8443/"), "https://127.0.0.1:8443");
  EXPECT_EQ(web_origin("about:blank"), std::nullopt);
  EXPECT_EQ(web_origin("data:text/html,x"), std::nullopt);
  EXPECT_EQ(web_origin(""), std::nullopt);
}

TEST(PermissionQuestionText, NamesTheOriginAndWhatItWants) {
  const std::string origin = "https://a.example";
  EXPECT_EQ(permission_question_text(origin, {PermissionKind::Notifications}),
            "https://a.example quer mostrar notifica\u00e7\u00f5es.");
  EXPECT_EQ(permission_question_text(origin, {PermissionKind::Microphone}),
            "https://a.example quer usar o seu microfone.");
  EXPECT_EQ(permission_question_text(origin, {PermissionKind::Camera}),
            "https://a.example quer usar a sua c\u00e2mera.");
  // Two kinds share one sentence and one verb, joined by "e".
  EXPECT_EQ(permission_question_text(origin, {PermissionKind::Microphone, PermissionKind::Camera}),
            "https://a.example quer usar o seu microfone e a sua c\u00e2mera.");
  EXPECT_EQ(permission_question_text(origin, {PermissionKind::Geolocation}),
            "https://a.example quer saber a sua localiza\u00e7\u00e3o.");
  EXPECT_EQ(unsure_permission_question_text(origin, {PermissionKind::Microphone}),
            "https://a.example ou um site incorporado na p\u00e1gina quer usar o seu microfone.");
}

TEST(PermissionStore, RemembersAnswersPerOriginAndKindAcrossTheFile) {
  PermissionStore store;
  store.remember("https://a.example", PermissionKind::Notifications, kAllow);
  store.remember("https://a.example", PermissionKind::Microphone, kBlock);
  store.remember("https://b.example", PermissionKind::Notifications, kBlock);
  // A later answer replaces the earlier one.
  store.remember("https://b.example", PermissionKind::Notifications, kAllow);

  // The answers below are read from the parsed copy, so one lost while writing or reading shows
  // up.
  Result<PermissionStore> read = PermissionStore::parse(store.serialize());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->answer("https://a.example", PermissionKind::Notifications), kAllow);
  EXPECT_EQ(read->answer("https://a.example", PermissionKind::Microphone), kBlock);
  // A kind never answered gives no answer rather than Block, so it can still be asked about.
  EXPECT_EQ(read->answer("https://a.example", PermissionKind::Camera), std::nullopt);
  EXPECT_EQ(read->answer("https://b.example", PermissionKind::Notifications), kAllow);
  // Another port is another origin.
  EXPECT_EQ(read->answer("https://a.example:444", PermissionKind::Notifications), std::nullopt);
  // The vectors are compared in order: a.example has to come before b.example.
  EXPECT_EQ(read->origins(PermissionKind::Notifications, kAllow),
            (std::vector<std::string>{"https://a.example", "https://b.example"}));
  // Writing what was read gives the same text again, so a load and save leaves the file's content
  // unchanged.
  EXPECT_EQ(read->serialize(), store.serialize());
}

// Microphone allowed and camera unanswered gives no answer; both allowed gives Allow; microphone
// then blocked gives Block, although the camera is still allowed.
TEST(PermissionStore, AsksAgainForSeveralKindsUnlessEveryOneIsAllowedOrOneBlocked) {
  PermissionStore store;
  const std::string origin = "https://a.example";
  const Kinds both{PermissionKind::Microphone, PermissionKind::Camera};
  EXPECT_EQ(store.answer(origin, both), std::nullopt);
  store.remember(origin, PermissionKind::Microphone, kAllow);
  EXPECT_EQ(store.answer(origin, both), std::nullopt);
  store.remember(origin, PermissionKind::Camera, kAllow);
  EXPECT_EQ(store.answer(origin, both), kAllow);
  store.remember(origin, PermissionKind::Microphone, kBlock);
  EXPECT_EQ(store.answer(origin, both), kBlock);
}

TEST(PermissionStore, SkipsEntriesItCannotReadAndRefusesWhatIsNoObject) {
  // "maybe" is no known answer, 1 is no string, "midi" is no known kind, and b.example holds a
  // string instead of an object. Each is passed over without losing the readable entries beside
  // it.
  Result<PermissionStore> read = PermissionStore::parse(R"({
    "https://a.example": {"notifications": "allow", "camera": "maybe", "midi": "allow",
                          "microphone": 1},
    "https://b.example": "allow",
    "https://c.example": {"geolocation": "block"}
  })");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->answer("https://a.example", PermissionKind::Notifications), kAllow);
  EXPECT_EQ(read->answer("https://a.example", PermissionKind::Camera), std::nullopt);
  EXPECT_EQ(read->answer("https://a.example", PermissionKind::Microphone), std::nullopt);
  EXPECT_EQ(read->answer("https://c.example", PermissionKind::Geolocation), kBlock);

  // Some of these are valid JSON but no object ("[]", "null"), one has text after the object, and
  // \xff is not valid UTF-8. A refused parse returns an error, not an empty store.
  for (const char* bad : {"", "{", "[]", "null", "{\"a\":{}} x", "\xff"}) {
    EXPECT_FALSE(PermissionStore::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmora
