#include "driver/setchar.h"

namespace zeltra::driver {

SpChars spchars;

void set_characters(const std::int32_t& mode) {
  switch (mode) {
    case kCharsLatin1:
      spchars.micro = static_cast<char>(181);
      spchars.plusminus.assign(std::string_view("\xB1    ", 5));
      spchars.npm = 1;
      break;
    case kCharsCp437:
      spchars.micro = static_cast<char>(230);
      spchars.plusminus.assign(std::string_view("\xF1    ", 5));
      spchars.npm = 1;
      break;
    default:
      spchars.micro = 'u';
      spchars.plusminus.assign("+/-  ");
      spchars.npm = 3;
      break;
  }
}

void set_characters_wrap(std::int32_t mode) {
  set_characters(mode);
}

}  // namespace zeltra::driver
