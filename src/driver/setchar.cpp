/*
 * Keeps one process-wide set of special characters; readers get a reference to it, so a later mode
 * change shows through references already held.
 */
#include "driver/setchar.h"

namespace zeltra::driver {

namespace {
SpChars chars;
}  // namespace

const SpChars& spchars() {
  return chars;
}

void set_characters(const std::int32_t& mode) {
  switch (mode) {
    case kCharsLatin1:
      chars.micro = static_cast<char>(181);
      // Five counts the sign and its four blanks; npm marks where the sign ends.
      chars.plusminus.assign(std::string_view("\xB1    ", 5));
      chars.npm = 1;
      break;
    case kCharsCp437:
      chars.micro = static_cast<char>(230);
      chars.plusminus.assign(std::string_view("\xF1    ", 5));
      chars.npm = 1;
      break;
    default:
      chars.micro = 'u';
      chars.plusminus.assign("+/-  ");
      chars.npm = 3;
      break;
  }
}

void set_characters_wrap(std::int32_t mode) {
  set_characters(mode);
}

}  // namespace zeltra::driver
