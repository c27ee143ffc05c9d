/*
 * Tests which addresses count as the shell's own pages. Each text is split into a Url and passed
 * to is_local_url, once for addresses that must be accepted and once for similar ones that must
 * not.
 */
#include "web/local_url.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_settings.h"

namespace velmora {
namespace {

const std::string kLocal(build::kLocalHost);
const std::string kScheme(build::kLocalScheme);

// An address that Url::split cannot parse counts as not local.
bool local(const std::string& text) {
  const auto url = Url::split(text);
  return url && is_local_url(*url);
}

// With http or https the host must match and the port is free; the shell's own scheme is local
// with another host too.
TEST(IsLocalUrl, ShellPagesAreLocal) {
  for (const std::string& text : {
           "https://" + kLocal + "/index.html",
           "http://" + kLocal + "/",
           "http://" + kLocal + "/qualquer/coisa?x=1#y",
           "https://" + kLocal + ":8443/index.html",
           kScheme + "://" + kLocal + "/index.html",
           kScheme + "://outro/index.html",
           std::string("about:blank"),
           std::string("data:text/html,<p>oi</p>"),
       }) {
    EXPECT_TRUE(local(text)) << text;
  }
}

// The host must match whole: a prefix, a subdomain or a final dot makes it another host.
TEST(IsLocalUrl, LookalikesAndOtherSchemesAreNot) {
  for (const std::string& text : {
           "https://x" + kLocal + "/index.html",
           "https://sub." + kLocal + "/index.html",
           "https://" + kLocal + ".evil.test/index.html",
           "https://" + kLocal + "./index.html",
           "https://example.org/" + kLocal,
           "blob:http://" + kLocal + "/5a1e",
           std::string("file:///index.html"),
           std::string("mailto:ana@example.org"),
           std::string("https://example.org/"),
       }) {
    EXPECT_FALSE(local(text)) << text;
  }
}

}  // namespace
}  // namespace velmora
