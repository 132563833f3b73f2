#include "dialogue/tell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <string>

#include "output/units.h"
#include "support/terminal_fixture.h"

namespace zeltra::dialogue {
namespace {

// Captures what the tell family writes on unit 6.
using TellTest = zeltra::testing::TerminalFixture;

// The composed text of a d form, without the trailing blanks of its 131 characters.
template <class... Args>
std::string composed(std::string_view message, Args&&... pairs) {
  TellLine line("garbage");
  telld(message, line, std::forward<Args>(pairs)...);
  return line.str();
}

TEST_F(TellTest, ComposedValueTexts) {
  float r3[3] = {1.5f, 2.0f, 0.1f};
  std::int32_t bins = 2048;
  std::int32_t logical = 1;
  std::int16_t k2[2] = {0, 5};
  std::int16_t m = -32768;
  double d = 3.14159265358979;
  std::complex<float> z{1.5f, -2.0f};
  Text<20> abc("abc");
  Text<3> w("ab ");
  float big[3] = {2048.0f, 100.0f, 0.0001f};

  EXPECT_EQ(composed("Bins: ", "I", bins), "Bins: {2048}");
  EXPECT_EQ(composed("x ", "3R", r3), "x {[1.5, 2, 0.1]}");
  EXPECT_EQ(composed("", "3R", big), "{[2.048E3, 1.E2, 1.E-4]}");
  EXPECT_EQ(composed("Range? ", "R", 0.5f, "R", 10.0f), "Range? {0.5, 10}");
  EXPECT_EQ(composed("t ", "20A", abc), "t {abc}");
  EXPECT_EQ(composed("t ", "2A", abc), "t {ab}");
  EXPECT_EQ(composed("w ", "3W", w), "w {[a, b,  ]}");
  EXPECT_EQ(composed("", "L", logical, "2K", k2, "M", m), "{T, [F, T], -32768}");
  EXPECT_EQ(composed("", "D", d, "C", z), "{3.141593, (1.5,-2)}");
  EXPECT_EQ(composed("", " R", r3), "{}") << "a count of 0 shows nothing";
  EXPECT_EQ(composed("", "3R", bins), "{}") << "storage of another width shows nothing";
  EXPECT_EQ(composed("n ", "5I", bins), "n {2048}") << "only what the storage holds is shown";
  EXPECT_EQ(out_, "");
}

TEST_F(TellTest, WrittenLinesAreFreeFormLinesOfTheComposedText) {
  std::int32_t bins = 2048;
  float r3[3] = {1.5f, 2.0f, 0.1f};
  tell("Bins: ", "I", bins);
  tell1("v=", "3R", r3);
  tell2("x", "R", 2.5f, "I", 7);
  tell0("plain");
  tell0("");
  // A blank item, then the composed line's first pos characters: pos is the next free position,
  // a blank.
  EXPECT_EQ(out_, "  Bins: 2048 \n  v=[1.5, 2, 0.1] \n  x2.5, 7 \n  plain \n");
}

TEST_F(TellTest, UnrecognisedTypeWritesItsLinesAndAddsNothing) {
  float x = 1;
  tell1("Value: ", "Q", x);
  EXPECT_EQ(out_, "\n  *** TELL:  Type unrecognizable! ****\n\n  Value:  \n");
  out_.clear();
  EXPECT_EQ(composed("q? ", "Q", x, "R", x), "q? {, 1}");
  EXPECT_EQ(out_, "\n  *** TELL:  Type unrecognizable! ****\n\n");
}

TEST_F(TellTest, NulsInTextVariablesBecomeBlanksInTheVariable) {
  Text<8> t;
  t[0] = 'a';
  t[1] = '\0';
  t[2] = 'b';
  t[3] = '\0';
  t[4] = '\0';
  char s[4] = {'x', '\0', '\0', '\0'};
  EXPECT_EQ(composed("", "8A", t, "4S", s), "{a b, x}");
  EXPECT_EQ(t.view(), "a b     ");
  EXPECT_EQ(std::string(s, 4), "x   ");
  // Only the elements the field covers.
  char u[4] = {'\0', 'y', '\0', '\0'};
  tell1("", "2A", u);
  EXPECT_EQ(std::string(u, 4), std::string(" y\0\0", 4));
  // A read-only text is shown with its NULs as blanks and is left alone.
  const char ro[4] = {'p', '\0', 'q', '\0'};
  EXPECT_EQ(composed("", "4A", ro), "{p q}");
  // W fields are shown element by element and keep their characters.
  char wv[2] = {'a', 'b'};
  EXPECT_EQ(composed("", "2W", wv), "{[a, b]}");
}

TEST_F(TellTest, ArrOutAppendsAtThePositionAndAdvances) {
  TellLine line("ab");
  int pos = 3;
  float r[2] = {0.5f, -1.0f};
  tell_arr_out("2R", r, line, pos);
  EXPECT_EQ(line.str(), "ab[0.5, -1]");
  EXPECT_EQ(pos, 12);
  pos = -7;  // a position before the line starts at its first character
  tell_arr_out("I", 42, line, pos);
  EXPECT_EQ(line.str(), "42[0.5, -1]");
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(out_, "");
}

TEST_F(TellTest, SetstrValueTexts) {
  std::array<char, 40> buf{};
  auto text = [&](int n) { return std::string(buf.data(), static_cast<std::size_t>(n)); };
  EXPECT_EQ(text(setstr_i(-2147483647 - 1, buf)), "-2147483648");
  EXPECT_EQ(text(setstr_l(0, buf)), "F");
  EXPECT_EQ(text(setstr_l(-3, buf)), "T");
  EXPECT_EQ(text(setstr_r(3.14159265f, buf, 5)), "3.14159");
  EXPECT_EQ(text(setstr_r(-1.5e-12f, buf, 6)), "-1.5E-12");
  EXPECT_EQ(text(setstr_c({-1.23456e-30f, 99.99999f}, buf, 5)), "(-1.23456E-30,1.E2)");
  double d[2] = {2048.0, 1e300};
  EXPECT_EQ(text(setstr(d, buf, output::kTypeD, 1)), "2.048E3");
  EXPECT_EQ(text(setstr(d, buf, output::kTypeD, 2)), "Inf") << "narrowed to 32 bits first";
  EXPECT_EQ(setstr(d, buf, output::kTypeD, 3), 0);
  EXPECT_EQ(setstr(d, buf, output::kTypeNone, 1), 0);
  std::array<char, 3> small{};
  EXPECT_EQ(setstr_i(123456, small), 3) << "cut to the result";
}

TEST_F(TellTest, LongLinesAreWrittenInPiecesAndNothingIsLost) {
  // 40 integers of 5 characters each do not fit in 131 characters.
  std::array<std::int32_t, 40> v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 10000 + static_cast<std::int32_t>(i);
  tell1("v: ", "40I", v);
  std::string all;
  for (char c : out_)
    if (c != '\n') all += c;
  for (std::int32_t x : v) EXPECT_NE(all.find(std::to_string(x)), std::string::npos) << x;
  EXPECT_GE(std::count(out_.begin(), out_.end(), '\n'), 2);
  EXPECT_NE(all.find("[10000, "), std::string::npos);
  EXPECT_NE(all.find("10039]"), std::string::npos);
}

TEST_F(TellTest, PromptThatOverflowsIsSplitAndItsFirstPartWritten) {
  Text<100> a(std::string(100, 'a'));
  Text<60> b(std::string(60, 'b'));
  const std::string c = composed("Q? ", "100A", a, "60A", b);
  // The second text does not fit after the first: the line so far is written, the prompt keeps
  // the rest.
  EXPECT_EQ(c, std::string(60, 'b') + "}");
  EXPECT_NE(out_.find("Q? {" + std::string(100, 'a') + ", "), std::string::npos);
}

TEST_F(TellTest, FullLineStopsComposingAfterTheFirstField) {
  Text<131> full(std::string(131, 'x'));
  float r = 1;
  const std::string message(129, 'm');
  const std::string c = composed(message, "131A", full, "R", r);
  // The text does not fit after the message: it starts a new line of its own and fills it.
  EXPECT_EQ(c, std::string(131, 'x'));
  EXPECT_NE(out_.find("TELL: (pos+2 .gt. len(line))"), std::string::npos);
  out_.clear();
  // A message that already fills the line leaves no room for the braces.
  EXPECT_EQ(composed(std::string(130, 'm'), "R", r), std::string(130, 'm'));
}

}  // namespace
}  // namespace zeltra::dialogue
