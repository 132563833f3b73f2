// Fixed-length, blank-padded text fields.
//
// Every text that passes between the program's modules (file names, titles, prompts, histogram
// titles, labels) is a field of a fixed length, padded with blanks. Trailing blanks carry no
// meaning, and texts filled by other code may end in NULs, which the trimming treats as blanks.
// Text<N> keeps those rules in one place; it owns nothing but its N characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zeltra {

template <std::size_t N>
class Text {
 public:
  static constexpr std::size_t length = N;

  Text() { chars_.fill(' '); }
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
  std::size_t trimmed_length() const {
    std::size_t n = N;
    while (n > 0 && (chars_[n - 1] == ' ' || chars_[n - 1] == '\0')) --n;
    return n;
  }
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
    std::size_t n = b.size();
    while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\0')) --n;
    return a.trimmed() == b.substr(0, n);
  }

 private:
  std::array<char, N> chars_;
};

}  // namespace zeltra
