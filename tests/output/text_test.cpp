// Text fields and the one trimming rule: blanks and NULs at the ends carry no meaning; text
// from outside the program may also carry tabs and line ends.
#include "output/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zeltra {
namespace {

using namespace std::string_view_literals;

TEST(Trim, BlanksAndNulsOrAnyWhiteSpace) {
  struct Case {
    std::string_view text;
    std::string_view right, left, both, both_space;
  };
  const Case cases[] = {
      {"  a b  ", "  a b", "a b  ", "a b", "a b"},
      {"ab\0\0 \0"sv, "ab", "ab\0\0 \0"sv, "ab", "ab"},
      {"\0 x"sv, "\0 x"sv, "x", "x", "x"},
      // A tab or a carriage return is text of its own unless white space is asked for.
      {"\t a \r\n", "\t a \r\n", "\t a \r\n", "\t a \r\n", "a"},
      {"  \0 "sv, "", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(trim_right(c.text), c.right);
    EXPECT_EQ(trim_left(c.text), c.left);
    EXPECT_EQ(trim(c.text), c.both);
    EXPECT_EQ(trim(c.text, kWhiteSpace), c.both_space);
  }
}

TEST(TextField, CutPaddedAndComparedByItsMeaningfulText) {
  Text<5> t("abcdefg");
  EXPECT_EQ(t.view(), "abcde");
  t = "ab";
  EXPECT_EQ(t.view(), "ab   ");
  EXPECT_EQ(t.trimmed(), "ab");
  EXPECT_TRUE(t == "ab");
  EXPECT_TRUE(t == "ab  \0"sv);
  EXPECT_FALSE(t == " ab");
  t[3] = '\0';  // a NUL left by other code counts as a blank
  EXPECT_EQ(t.trimmed_length(), 2u);
  EXPECT_EQ(t.str(), "ab");
  EXPECT_EQ(t.at1(1), 'a');
  t.clear();
  EXPECT_TRUE(t.blank());
  const Text<8> longer("ab");
  t = longer;  // another length: the text, not the padding
  EXPECT_EQ(t.view(), "ab   ");
}

}  // namespace
}  // namespace zeltra
