// Fixed-length, blank-padded text fields.
//
// Every text that passes between the program's modules (file names, titles, prompts, histogram
// titles, labels) is a field of a fixed length, padded with blanks. Trailing blanks carry no
// meaning, and texts filled by other code may end in NULs, which the trimming treats as blanks.
// Text<N> and the trimming functions keep those rules in one place; a Text owns nothing but its
// N characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zeltra {

// ---- Trimming ---------------------------------------------------------------------------------
// The program's own texts end in blanks or NULs that carry no meaning; texts that come from
// outside it (a settings file written by hand, an environment variable) may also carry tabs and
// line ends. One rule for each, used for every text: trim_right(s), trim_left(s), trim(s) drop
// blanks and NULs, the same with kWhiteSpace drops white space of every kind.

inline constexpr std::string_view kBlankOrNul{" \0", 2};
inline constexpr std::string_view kWhiteSpace{" \t\r\n\v\f\0", 7};

constexpr bool blank_or_nul(char c) { return c == ' ' || c == '\0'; }

constexpr std::string_view trim_right(std::string_view s, std::string_view drop = kBlankOrNul) {
  while (!s.empty() && drop.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}
constexpr std::string_view trim_left(std::string_view s, std::string_view drop = kBlankOrNul) {
  while (!s.empty() && drop.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  return s;
}
constexpr std::string_view trim(std::string_view s, std::string_view drop = kBlankOrNul) {
  return trim_left(trim_right(s, drop), drop);
}

// ---- Text fields ------------------------------------------------------------------------------

template <std::size_t N>
class Text {
 public:
  static constexpr std::size_t length = N;

  // constexpr, so that a static object holding texts can be filled in when the program is
  // built (constinit) instead of being cleared and blanked by code at every start.
  constexpr Text() { chars_.fill(' '); }
  Text(std::string_view s) { assign(s); }  // NOLINT: a literal is a natural initialiser
  Text(const char* s) { assign(std::string_view(s)); }

  // Copies s, cutting it at N characters and padding with blanks.
  Text& assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    std::copy_n(s.data(), n, chars_.begin());
    std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(n), chars_.end(), ' ');
    return *this;
  }
  Text& operator=(std::string_view s) { return assign(s); }
  Text& operator=(const char* s) { return assign(std::string_view(s)); }
  template <std::size_t M>
  Text& operator=(const Text<M>& other) {
    return assign(other.view());
  }

  void clear() { chars_.fill(' '); }

  // The whole field, padding included.
  std::string_view view() const { return {chars_.data(), N}; }
  // The field up to its last character that is neither blank nor NUL.
  std::string_view trimmed() const { return {chars_.data(), trimmed_length()}; }
  std::string str() const { return std::string(trimmed()); }
  std::size_t trimmed_length() const { return trim_right(view()).size(); }
  bool blank() const { return trimmed_length() == 0; }

  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  static constexpr std::size_t size() { return N; }

  // 0-based element access, as for any array.
  char& operator[](std::size_t i) { return chars_[i]; }
  char operator[](std::size_t i) const { return chars_[i]; }
  // 1-based access, the way positions are counted in texts throughout the program.
  char& at1(std::size_t pos) { return chars_[pos - 1]; }
  char at1(std::size_t pos) const { return chars_[pos - 1]; }

  friend bool operator==(const Text& a, const Text& b) { return a.chars_ == b.chars_; }
  // Compares the meaningful text only: "abc" equals "abc   ".
  friend bool operator==(const Text& a, std::string_view b) {
    return a.trimmed() == trim_right(b);
  }
  friend bool operator==(const Text& a, const char* b) { return a == std::string_view(b); }

 private:
  std::array<char, N> chars_;
};

// A file name as typed (run files, command files, tables, result files, plot files): as long as
// the longest answer the dialogue takes, so that a name is taken whole, or refused for its length
// where it is typed, and never cut into the name of another file.
constexpr std::size_t kFileNameLength = 512;
using FileName = Text<kFileNameLength>;

}  // namespace zeltra
