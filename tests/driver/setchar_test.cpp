#include "driver/setchar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zeltra::driver {
namespace {

struct CharsCase {
  std::int32_t mode;
  char micro;
  std::string plusminus;
  std::int32_t npm;
};

TEST(SetCharacters, FillsTheBlockForEachCharacterSet) {
  const CharsCase cases[] = {
      {1, '\xB5', "\xB1    ", 1}, {2, '\xE6', "\xF1    ", 1}, {0, 'u', "+/-  ", 3},
      {3, 'u', "+/-  ", 3},       {-1, 'u', "+/-  ", 3},
  };
  for (const CharsCase& c : cases) {
    // Start from another set each time, so a mode that forgets a field shows it.
    set_characters(c.mode == 1 ? 2 : 1);
    set_characters_wrap(c.mode);
    EXPECT_EQ(spchars().micro, c.micro) << "mode " << c.mode;
    EXPECT_EQ(std::string(spchars().plusminus.view()), c.plusminus) << "mode " << c.mode;
    EXPECT_EQ(spchars().npm, c.npm) << "mode " << c.mode;
  }
}

}  // namespace
}  // namespace zeltra::driver
