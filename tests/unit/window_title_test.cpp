/*
 * Checks that a window title is the trimmed document title, a dash and the application name, or
 * the application name alone when the trimmed title is empty or already equal to it.
 */
#include "window/window_title.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct TitleCase {
  const char* document_title;
  const char* window_title;
};

class WindowTitleFor : public testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitleFor, FollowsTheDocumentTitle) {
  EXPECT_EQ(window_title_for(GetParam().document_title), GetParam().window_title);
}

// " Chat " loses its outer spaces before the suffix is added. The comparison with the application
// name is exact: different case or an extra " 2" still gets the suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowTitleFor,
    testing::Values(TitleCase{"", "VELMORA IA"}, TitleCase{"   ", "VELMORA IA"},
                    TitleCase{"VELMORA IA", "VELMORA IA"},
                    TitleCase{"  VELMORA IA\t", "VELMORA IA"},
                    TitleCase{" Chat ", "Chat \u2014 VELMORA IA"},
                    // No-break, em and ideographic spaces are white space too.
                    TitleCase{"\u00a0\u2003Projetos\u3000", "Projetos \u2014 VELMORA IA"},
                    TitleCase{"\u2028\u00a0", "VELMORA IA"},
                    TitleCase{"VELMORA IA 2", "VELMORA IA 2 \u2014 VELMORA IA"},
                    TitleCase{"velmora ia", "velmora ia \u2014 VELMORA IA"},
                    // Zero-width space has no White_Space property and stays.
                    TitleCase{"\u200bX", "\u200bX \u2014 VELMORA IA"}));

}  // namespace
}  // namespace velmora
