/*
 * Pins down the runtime's Text: copying, comparing, taking substrings and joining. The substring
 * rules run as a table of bounds, while the two length limits have tests of their own because they
 * differ, 257 for a substring and 256 for a join.
 */
#include "runtime/text.h"
#include "testing/case_names.h"

#include <gtest/gtest.h>

#include <string>

namespace ostavel::runtime {
namespace {

TEST(Text, CopiesAreIndependent) {
    Text a{"Tam"};
    Text b = a;
    b = "Ro";
    EXPECT_EQ(a.view(), "Tam");
    EXPECT_EQ(b.view(), "Ro");
    EXPECT_STREQ(Text{}.characters(), "");
    EXPECT_TRUE(a.equals("Tam"));
    EXPECT_FALSE(a.equals("tam")) << "case counts";
}

// Both bounds count from 0 and are inclusive, so 1 to 2 of "abcdef" is "bc".
struct SubstringCase {
    int first;
    int last;
    const char* result;
};

class Substring : public ::testing::TestWithParam<SubstringCase> {};

TEST_P(Substring, TakesFirstToLastInclusive) {
    const auto& c = GetParam();
    EXPECT_EQ(Text{"abcdef"}.substring(c.first, c.last).view(), c.result);
}

// A last position past the end is cut to the end, but a negative first gives an empty text and is
// not moved up to 0.
INSTANTIATE_TEST_SUITE_P(Table, Substring,
                         ::testing::Values(SubstringCase{0, 5, "abcdef"}, SubstringCase{1, 2, "bc"},
                                           SubstringCase{3, 3, "d"}, SubstringCase{0, 99, "abcdef"},
                                           SubstringCase{4, 100, "ef"}, SubstringCase{3, 2, ""},
                                           SubstringCase{-1, 2, ""}, SubstringCase{6, 7, ""},
                                           SubstringCase{0, -1, ""}),
                         [](const auto& info) {
                             // GoogleTest needs unique case names, so no two rows may share both
                             // bounds.
                             return "from_" + testing::number_name(info.param.first) + "_to_" +
                                    testing::number_name(info.param.last);
                         });

TEST(Text, SubstringIsAtMost257Characters) {
    const Text wide{std::string(400, 'x')};
    EXPECT_EQ(wide.substring(0, 399).length(), 257);
}

TEST(Text, JoinIsCutTo256Characters) {
    const Text left{std::string(200, 'l')};
    EXPECT_EQ(left.joined("abc").view(), std::string(200, 'l') + "abc");
    const Text joined = left.joined(std::string(100, 'r'));
    EXPECT_EQ(joined.length(), 256);
    // Of the 100 added characters only 256 - 200 = 56 fit; the other 44 are dropped from the end.
    EXPECT_EQ(joined.view().substr(200), std::string(56, 'r'));
    EXPECT_EQ(joined.joined("more").view(), joined.view());
}

} // namespace
} // namespace ostavel::runtime
