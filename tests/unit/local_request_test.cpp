/*
 * Tests how a request for one of the shell's own addresses is answered. The address is first
 * reduced to a candidate path, then answered from the assets embedded in the configuration, and
 * the tests compare the body with the page file the build generated. Further tests look into that
 * page for the values the build puts there, so they depend on its exact text. The configuration is
 * created once and shared, which works because the tests only read it.
 */
#include "web/local_request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "config/build_settings.h"

namespace velmora {
namespace {

const Configuration& config() {
  static const Configuration instance = Configuration::create(0).value();
  return instance;
}

// Reads the file in binary mode so that no line ending is changed before the byte comparison. A
// file that cannot be opened gives an empty string rather than an error.
std::string start_page_as_built() {
  std::ifstream in(std::string(VELMORA_GENERATED_DIR) + "/dist/index.html", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CandidateCase {
  const char* url;
  const char* candidate;
};

class LocalRequestCandidate : public testing::TestWithParam<CandidateCase> {};

// For "/a/b/?q=1#f" the query and fragment are cut, then the leading "/" and one trailing "/" go,
// which leaves "a/b". An empty rest stands for "index.html".
TEST_P(LocalRequestCandidate, CutsDecodesAndTrims) {
  EXPECT_EQ(local_request_candidate(GetParam().url), GetParam().candidate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalRequestCandidate,
    testing::Values(CandidateCase{"velmora-ia://velmora-ia.localhost", "index.html"},
                    CandidateCase{"velmora-ia://velmora-ia.localhost/", "index.html"},
                    CandidateCase{"velmora-ia://velmora-ia.localhost/index.html", "index.html"},
                    CandidateCase{"velmora-ia://velmora-ia.localhost/a/b/?q=1#f", "a/b"},
                    CandidateCase{"velmora-ia://velmora-ia.localhost/%69ndex.html", "index.html"},
                    CandidateCase{"velmora-ia://velmora-ia.localhost/%C3%A7", "\u00e7"},
                    // Invalid UTF-8 after decoding becomes U+FFFD, never raw bytes.
                    CandidateCase{"velmora-ia://velmora-ia.localhost/%FF%C3", "\ufffd\ufffd"},
                    // A "%" without two hex digits is kept as it is.
                    CandidateCase{"velmora-ia://velmora-ia.localhost/100%", "100%"},
                    CandidateCase{"velmora-ia://velmora-ia.localhost/a%2", "a%2"},
                    // Only one trailing "/" is dropped.
                    CandidateCase{"velmora-ia://velmora-ia.localhost/x//", "x/"},
                    CandidateCase{"velmora-ia://velmora-ia.localhost?x#y", "index.html"}));

TEST(ServeLocalRequest, EveryPathGetsTheStartPageWithItsHeaders) {
  const std::string page = start_page_as_built();
  // An empty page means that the generated file was not read; stopping here gives a clearer
  // failure than five differing bodies.
  ASSERT_FALSE(page.empty());
  for (const char* url :
       {"velmora-ia://velmora-ia.localhost/", "velmora-ia://velmora-ia.localhost/index.html",
        "velmora-ia://velmora-ia.localhost/nao/existe?x=1#frag",
        "velmora-ia://velmora-ia.localhost/%69ndex.html",
        "velmora-ia://velmora-ia.localhost/../../etc/passwd"}) {
    SCOPED_TRACE(url);
    Result<LocalResponse> response =
        serve_local_request(config(), url, "velmora-ia://velmora-ia.localhost");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->content_type, "text/html");
    // The allowed origin is the one passed as the third argument above.
    EXPECT_EQ(response->allow_origin, "velmora-ia://velmora-ia.localhost");
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), page);
  }
}

// Keys start with "/" and are compared with case. The candidates tested above have no leading "/",
// so the two forms are not interchangeable.
TEST(AssetLookup, HitsOnlyTheExactKey) {
  const std::string page = start_page_as_built();
  auto hit = config().asset("/index.html");
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(std::string(hit->begin(), hit->end()), page);
  // Each lookup decompresses again and yields the same bytes.
  EXPECT_EQ(config().asset("/index.html"), hit);
  for (const char* miss : {"/", "index.html", "/INDEX.HTML", "/index.html/", "/index.htm", ""}) {
    EXPECT_FALSE(config().asset(miss).has_value()) << miss;
  }
}

TEST(StartPage, IsBuiltWithTheWorkspaceHost) {
  const std::string page = start_page_as_built();
  EXPECT_NE(page.find("var BASE = \"https://" + std::string(build::kWorkspaceHost) + "\";"),
            std::string::npos);
  // No placeholder may be left after the build has filled in the page. An empty page would pass
  // this line alone, but not the searches around it.
  EXPECT_EQ(page.find("@VELMORA"), std::string::npos);
  EXPECT_NE(page.find("Abrindo o Workspace\u2026"), std::string::npos);
}

// The windows show the build's colour behind the view while the page is
// painted; a page of another colour would flash when it appears.
TEST(StartPage, PaintsTheBackgroundTheWindowsShowBehindIt) {
  // Room for "#", six hex digits and the final zero. "%02x" keeps the leading zero, so a component
  // of 10 is written "0a".
  char colour[8];
  std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", build::kStartPageBackground.red,
                build::kStartPageBackground.green, build::kStartPageBackground.blue);
  // The search covers the start of the CSS rule as text, so reordering or reformatting its
  // properties in the page fails this test even if the colour stays the same.
  EXPECT_NE(start_page_as_built().find(
                "html,body{height:100%;margin:0;background:" + std::string(colour) + ";"),
            std::string::npos)
      << colour;
}

TEST(MediaType, FollowsTheExtension) {
  EXPECT_EQ(media_type_for("/index.html"), "text/html");
  EXPECT_EQ(media_type_for("/app.js"), "text/javascript");
  EXPECT_EQ(media_type_for("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace velmora
