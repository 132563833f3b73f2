// Special characters: the micro sign and the plus/minus text of prompts and reports.
//
// Owns the block `spchars`, written only by set_characters. The program prints times as "µs"
// and errors as "±" in the character set of the user's terminal; set_characters picks the
// bytes for that set once at start (the driver asks for Latin-1). The reports read it through
// spchars() and micro_text().
#pragma once

#include <cstdint>
#include <string>

#include "output/text.h"

namespace zeltra::driver {

// Character-set modes of set_characters.
constexpr std::int32_t kCharsLatin1 = 1;  // ISO 8859-1: µ = 181, ± = 177
constexpr std::int32_t kCharsCp437 = 2;   // PC code page 437: µ = 230, ± = 241

struct SpChars {
  std::int32_t npm = 3;  // significant characters in plusminus
  Text<5> plusminus{"+/-  "};
  char micro = 'u';
};
// The special characters as set_characters last set them.
const SpChars& spchars();

// The micro sign as a text, for composing units ("µs") into prompts and reports.
inline std::string micro_text() {
  return std::string(1, spchars().micro);
}

// Fills `spchars` for the mode; any mode other than 1 and 2 gives the plain ASCII "u" and "+/-".
void set_characters(const std::int32_t& mode);
// The same, for callers that hold the mode in a variable of their own.
void set_characters_wrap(std::int32_t mode);

}  // namespace zeltra::driver
