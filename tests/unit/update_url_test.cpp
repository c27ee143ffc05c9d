/*
 * Runs a table of URLs through url_scheme and check_absolute_url and expects the same verdict from
 * both. An accepted row must give its scheme in lower case, and a refused one must give the URL
 * and the reason in the message. A separate test covers a NUL byte, which the table's C strings
 * cannot carry.
 */
#include <gtest/gtest.h>

#include "update/update_url.h"

namespace velmora {
namespace {

struct UrlCase {
  const char* url;
  const char* scheme_or_error;  // The scheme when accepted, the reason when refused.
  bool accepted;
};

class AbsoluteUrls : public testing::TestWithParam<UrlCase> {};

TEST_P(AbsoluteUrls, AreAcceptedWithTheirSchemeOrRefusedWithTheReason) {
  const UrlCase& c = GetParam();
  const Result<std::string> scheme = url_scheme(c.url);
  EXPECT_EQ(static_cast<bool>(check_absolute_url(c.url)), c.accepted);
  if (c.accepted) {
    ASSERT_TRUE(scheme) << scheme.error().message();
    EXPECT_EQ(*scheme, c.scheme_or_error);
  } else {
    ASSERT_FALSE(scheme);
    // The URL and the fixed words around it are added here, so a row holds the bare reason.
    EXPECT_EQ(scheme.error().message(),
              std::string("invalid URL (") + c.url + "): " + c.scheme_or_error);
  }
}

// 65535 is the largest port and passes, 99999 does not. An empty host is accepted for file: and
// refused for https:.
INSTANTIATE_TEST_SUITE_P(
    Table, AbsoluteUrls,
    testing::Values(UrlCase{"https://u.test/latest.json", "https", true},
                    UrlCase{"HTTPS://U.test", "https", true},
                    UrlCase{"http://user:pw@u.test:8443/p?q=1#f", "http", true},
                    UrlCase{"https://[::1]:443/x", "https", true},
                    UrlCase{"https://u.test:65535", "https", true},
                    UrlCase{"file:///tmp/latest.json", "file", true},
                    UrlCase{"not a url", "Bad scheme", false},
                    UrlCase{"1http://u.test", "Bad scheme", false},
                    UrlCase{"://u.test", "Bad scheme", false},
                    UrlCase{"https://u.test/a b", "Malformed input to a URL function", false},
                    UrlCase{"https://u.test/\xC3\xA9", "Malformed input to a URL function", false},
                    UrlCase{"https:u.test", "Malformed input to a URL function", false},
                    UrlCase{"https:///path", "No host part in the URL", false},
                    UrlCase{"https://u.test:99999/", "Bad port number", false},
                    UrlCase{"https://u.test:8x/", "Bad port number", false},
                    UrlCase{"https://u<test/", "Bad hostname", false},
                    UrlCase{"https://[zz]/", "Bad hostname", false}));

TEST(AbsoluteUrl, ANulByteIsRefused) {
  // The length is given because a view made from the bare literal would stop after 15 characters,
  // at the NUL. The message leaves the URL out, unlike the others.
  const Result<void> checked = check_absolute_url(std::string_view("https://u.test/\0x", 17));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(), "invalid URL: it holds a NUL byte");
}

}  // namespace
}  // namespace velmora
