#include "calc/eval.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "output/conversions.h"
#include "calc/evaltab.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::calc {

namespace {

// ---------------------------------------------------------------------------------------------
// Working storage
// ---------------------------------------------------------------------------------------------

struct Token {
  char code = token::end;
  int function = 0;  // 1 ... 18 for a function token
  double value = 0.0;
};

// More tokens than this in one text cannot be held together with the "(" put in front and the
// ")" put behind.
constexpr int kMaxTextTokens = kEvalMaxTokens - 3;

constexpr int kFunMin = 16;
constexpr int kFunMax = 17;

struct EvalWork {
  std::array<Token, kEvalMaxTokens> tokens;  // the flat token array, entry 1 at index 0
  int count = 0;
  std::array<Token, kEvalMaxTokens> group;  // the group being reduced
};
EvalWork work;

// ---------------------------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------------------------

constexpr unsigned char kMicroSign = 181;  // ISO 8859-1, as the program writes it in "µs"

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         u == kMicroSign;
}

bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

bool is_value(const Token& t) { return t.code == token::value; }
bool is_logical(const Token& t) { return t.code == token::true_ || t.code == token::false_; }
Token logical(bool b) { return Token{b ? token::true_ : token::false_, 0, 0.0}; }
Token number(double v) { return Token{token::value, 0, v}; }

// ---------------------------------------------------------------------------------------------
// Error line
// ---------------------------------------------------------------------------------------------

// The 80-character message, then the whole text in double quotes, as one free-form line.
bool fail(std::string_view message, std::string_view text) {
  const Text<80> padded(message);
  output::write_free(output::kUnitStdout, padded, " \"", text, "\"");
  return false;
}

std::string message(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::string m = "EVAL: ";
  m.append(a).append(b).append(c);
  return m;
}

// ---------------------------------------------------------------------------------------------
// Reduction of one group
// ---------------------------------------------------------------------------------------------

void erase(Token* g, int& n, int at, int how_many) {
  std::copy(g + at + how_many, g + n, g + at);
  n -= how_many;
}

// value op value, left to right at one level; `combine` gives the new entry.
template <class Match, class Combine>
void binary_pass(Token* g, int& n, Match match, Combine combine) {
  int i = 0;
  while (i + 2 < n) {
    if (match(g[i], g[i + 1], g[i + 2])) {
      g[i] = combine(g[i], g[i + 1].code, g[i + 2]);
      erase(g, n, i + 1, 2);
    } else {
      ++i;
    }
  }
}

bool is_comparison(char c) {
  return c == token::gt || c == token::ge || c == token::eq || c == token::le || c == token::lt ||
         c == token::ne;
}

// The ten passes, highest precedence first. The group may come out as several entries; the
// caller decides what that means.
void reduce_passes(Token* g, int& n) {
  // 1. functions: a function name followed by a value, in one sweep.
  for (int i = 0; i + 1 < n; ++i) {
    if (g[i].code == token::function && is_value(g[i + 1])) {
      g[i] = number(evaldofun(g[i].function, g[i + 1].value));
      erase(g, n, i + 1, 1);
    }
  }
  // 2. juxtaposition: «2 pi», «3(1+1)».
  for (int i = 0; i + 1 < n;) {
    if (is_value(g[i]) && is_value(g[i + 1])) {
      g[i].value *= g[i + 1].value;
      erase(g, n, i + 1, 1);
    } else {
      ++i;
    }
  }
  auto values_around = [](char op1, char op2) {
    return [op1, op2](const Token& a, const Token& op, const Token& b) {
      return is_value(a) && is_value(b) && (op.code == op1 || op.code == op2);
    };
  };
  // 3. power, left to right: 2**3**2 is 64.
  binary_pass(g, n, values_around(token::power, token::power),
              [](const Token& a, char, const Token& b) { return number(std::pow(a.value, b.value)); });
  // 4. multiply and divide.
  binary_pass(g, n, values_around(token::times, token::divide),
              [](const Token& a, char op, const Token& b) {
                return number(op == token::times ? a.value * b.value : a.value / b.value);
              });
  // 5. unary minus, only at the start of the group.
  if (n >= 2 && g[0].code == token::minus && is_value(g[1])) {
    g[0] = number(-g[1].value);
    erase(g, n, 1, 1);
  }
  // 6. add and subtract.
  binary_pass(g, n, values_around(token::plus, token::minus),
              [](const Token& a, char op, const Token& b) {
                return number(op == token::plus ? a.value + b.value : a.value - b.value);
              });
  // 7. comparisons give logical values.
  binary_pass(
      g, n,
      [](const Token& a, const Token& op, const Token& b) {
        return is_value(a) && is_value(b) && is_comparison(op.code);
      },
      [](const Token& a, char op, const Token& b) {
        const double x = a.value, y = b.value;
        switch (op) {
          case token::gt: return logical(x > y);
          case token::ge: return logical(x >= y);
          case token::eq: return logical(x == y);
          case token::le: return logical(x <= y);
          case token::lt: return logical(x < y);
          default: return logical(x != y);
        }
      });
  // 8. with a logical operator in the group every remaining value becomes T (not zero) or F.
  const bool has_logic = std::any_of(g, g + n, [](const Token& t) {
    return t.code == token::and_ || t.code == token::or_ || t.code == token::not_;
  });
  if (!has_logic) return;
  for (int i = 0; i < n; ++i) {
    if (is_value(g[i])) g[i] = logical(g[i].value != 0.0);
  }
  // 9. not.
  for (int i = 0; i + 1 < n; ++i) {
    if (g[i].code == token::not_ && is_logical(g[i + 1])) {
      g[i] = logical(g[i + 1].code == token::false_);
      erase(g, n, i + 1, 1);
    }
  }
  // 10. and, or: left to right, neither before the other.
  binary_pass(
      g, n,
      [](const Token& a, const Token& op, const Token& b) {
        return is_logical(a) && is_logical(b) && (op.code == token::and_ || op.code == token::or_);
      },
      [](const Token& a, char op, const Token& b) {
        const bool x = a.code == token::true_, y = b.code == token::true_;
        return logical(op == token::and_ ? (x && y) : (x || y));
      });
}

enum class GroupResult { ok, too_many, not_a_value };

// Reduces entries [first, first + n) of the token array to one value.
GroupResult reduce_group(int first, int n, double& value) {
  Token* g = work.group.data();
  std::copy_n(work.tokens.begin() + first, n, g);
  reduce_passes(g, n);
  if (n != 1) return GroupResult::too_many;
  if (is_value(g[0])) {
    value = g[0].value;
  } else if (is_logical(g[0])) {
    value = g[0].code == token::true_ ? 1.0 : 0.0;
  } else {
    return GroupResult::not_a_value;
  }
  return GroupResult::ok;
}

// min and max take their arguments separated by commas: «max(1,2)». Each argument is reduced as
// a group of its own, so «max(-1,2)» and «min(1+1,3)» work as they read.
GroupResult reduce_arguments(int function, int first, int last, double& value) {
  bool any = false;
  int start = first;
  for (int i = first; i <= last; ++i) {
    if (i < last && work.tokens[static_cast<std::size_t>(i)].code != token::comma) continue;
    double argument = 0.0;
    const GroupResult r = reduce_group(start, i - start, argument);
    if (r != GroupResult::ok) return r;
    if (!any) {
      value = argument;
    } else if (std::isnan(argument) || std::isnan(value)) {
      value = std::nan("");  // a missing value stays missing whichever way it is compared
    } else {
      value = function == kFunMin ? std::min(value, argument) : std::max(value, argument);
    }
    any = true;
    start = i + 1;
  }
  return GroupResult::ok;
}

bool group_has_comma(int first, int last) {
  for (int i = first; i < last; ++i) {
    if (work.tokens[static_cast<std::size_t>(i)].code == token::comma) return true;
  }
  return false;
}

void erase_tokens(int at, int how_many) { erase(work.tokens.data(), work.count, at, how_many); }

// ---------------------------------------------------------------------------------------------
// Number texts
// ---------------------------------------------------------------------------------------------

// Reads a number text as the free-form read does ("d" exponents included). A value too large for
// 64 bits is refused rather than turned into infinity.
bool read_number(std::string_view text, double& value) {
  std::string s(text);
  for (char& c : s) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || s.empty()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  value = v;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------------------------

void evaltoken(char& code, std::string_view text, int& position, int& token_start, int& token_end,
               int length) {
  const int n = std::clamp(length, 0, static_cast<int>(std::min<std::size_t>(text.size(), 1 << 30)));
  auto at = [&](int pos) { return (pos >= 1 && pos <= n) ? text[static_cast<std::size_t>(pos - 1)] : '\0'; };
  int p = std::max(position, 1);
  while (p <= n && at(p) == ' ') ++p;
  token_start = token_end = p;
  if (p > n) {
    code = token::end;
    position = p;
    return;
  }
  const char c = at(p);
  int len = 1;
  switch (c) {
    case '=':
      if (at(p + 1) == '=') {
        code = token::eq;
        len = 2;
      } else {
        code = token::assign;
      }
      break;
    case '>':
    case '<':
      if (at(p + 1) == '=') {
        code = c == '>' ? token::ge : token::le;
        len = 2;
      } else {
        code = c == '>' ? token::gt : token::lt;
      }
      break;
    case '&': code = token::and_; break;
    case '|': code = token::or_; break;
    case '!': code = token::not_; break;
    case '/': code = token::divide; break;
    case '+': code = token::plus; break;
    case '-': code = token::minus; break;
    case '(': code = token::open; break;
    case ')': code = token::close; break;
    case ',': code = token::comma; break;
    case '*':
      if (at(p + 1) == '*') {
        code = token::power;
        len = 2;
      } else {
        code = token::times;
      }
      break;
    default: code = token::invalid; break;
  }
  if (code == token::invalid && c == '.') {
    struct Keyword {
      std::string_view text;
      char code;
    };
    static constexpr Keyword keywords[] = {
        {".EQ.", token::eq},     {".NE.", token::ne},      {".LE.", token::le},
        {".GE.", token::ge},     {".LT.", token::lt},      {".GT.", token::gt},
        {".OR.", token::or_},    {".AND.", token::and_},   {".NOT.", token::not_},
        {".TRUE.", token::true_}, {".FALSE.", token::false_},
    };
    char next8[8];
    int m = 0;
    while (m < 8 && p + m <= n) {
      next8[m] = output::upper_char(at(p + m));
      ++m;
    }
    const std::string_view ahead(next8, static_cast<std::size_t>(m));
    for (const Keyword& k : keywords) {
      if (ahead.starts_with(k.text)) {
        code = k.code;
        len = static_cast<int>(k.text.size());
        break;
      }
    }
  }
  if (code == token::invalid && is_name_start(c)) {
    code = token::name;
    while (is_name_char(at(p + len))) ++len;
  }
  if (code == token::invalid && (is_digit(c) || c == '.')) {
    int q = p;
    while (q <= n && is_digit(at(q))) ++q;
    if (at(q) == '.') {
      ++q;
      while (q <= n && is_digit(at(q))) ++q;
    }
    if (q - p == 1 && c == '.') {
      len = 1;  // a lone "." is not a number
    } else {
      code = token::number;
      const char e = at(q);
      if (e == 'e' || e == 'E' || e == 'd' || e == 'D') {
        int r = q + 1;
        if (at(r) == '+' || at(r) == '-') ++r;
        if (is_digit(at(r))) {
          while (r <= n && is_digit(at(r))) ++r;
          q = r;  // otherwise the letter starts a name: "2e" is 2 times e
        }
      }
      len = q - p;
    }
  }
  token_end = p + len - 1;
  position = p + len;
}

// ---------------------------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------------------------

bool evalisfun(std::string_view name, int& function_number, int length) {
  static constexpr std::string_view names[kEvalFunctions] = {
      "sin",  "cos",  "tan", "asin",  "acos", "atan", "sinh",  "cosh", "tanh",
      "exp",  "log",  "log10", "sqrt", "aint", "anint", "min", "max", "abs",
  };
  const std::size_t n = std::min(name.size(), static_cast<std::size_t>(std::max(length, 0)));
  // Names are compared as 8-character fields: a longer name is none of them.
  if (n > 8) return false;
  const std::string_view typed = name.substr(0, n);
  for (int i = 0; i < kEvalFunctions; ++i) {
    if (typed == names[i]) {
      function_number = i + 1;
      return true;
    }
  }
  return false;
}

double evaldofun(int function_number, double x) {
  switch (function_number) {
    case 1: return std::sin(x);
    case 2: return std::cos(x);
    case 3: return std::tan(x);
    case 4: return std::asin(x);
    case 5: return std::acos(x);
    case 6: return std::atan(x);
    case 7: return std::sinh(x);
    case 8: return std::cosh(x);
    case 9: return std::tanh(x);
    case 10: return std::exp(x);
    case 11: return std::log(x);
    // The library's decimal logarithm is exact at powers of ten (ln(x) times log10(e) gives
    // log10(0.01) = -1.9999999999999998).
    case 12: return std::log10(x);
    case 13: return std::sqrt(x);
    // Whole numbers by truncation and by rounding halves away from zero. The library functions
    // stay exact where floor(x + 0.5) is not (0.49999999999999994, odd numbers above 2**52).
    case 14: return std::trunc(x);
    case 15: return std::round(x);
    case 18: return std::fabs(x);
    default: return x;  // min and max of one argument
  }
}

// ---------------------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------------------

bool eval(std::string_view text, double& value, int length) {
  evalinit();
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(std::max(length, 0)));
  const std::string_view given = text.substr(0, n);
  const int len = static_cast<int>(std::min<std::size_t>(n, 1u << 30));

  // An assignment "name = ..." evaluates the rest of the text and stores it under the name.
  char code = token::end;
  int position = 1, start = 0, end = 0;
  std::string_view assigned;
  evaltoken(code, given, position, start, end, len);
  if (code == token::name) {
    const std::string_view name = given.substr(static_cast<std::size_t>(start - 1),
                                               static_cast<std::size_t>(end - start + 1));
    evaltoken(code, given, position, start, end, len);
    if (code == token::assign) {
      assigned = name;
    } else {
      position = 1;
    }
  } else {
    position = 1;
  }

  work.count = 0;
  auto push = [](Token t) { work.tokens[static_cast<std::size_t>(work.count++)] = t; };
  push(Token{token::open, 0, 0.0});
  int taken = 0;
  for (;;) {
    evaltoken(code, given, position, start, end, len);
    if (code == token::end) break;
    if (++taken > kMaxTextTokens) return fail(message("expression is too long"), given);
    const std::string_view piece = given.substr(static_cast<std::size_t>(start - 1),
                                                static_cast<std::size_t>(end - start + 1));
    Token t{code, 0, 0.0};
    if (code == token::name) {
      if (evallookup(piece, t.value, static_cast<int>(piece.size()))) {
        t.code = token::value;
      } else if (evalisfun(piece, t.function, static_cast<int>(piece.size()))) {
        t.code = token::function;
      } else {
        return fail(message(piece, " is not defined"), given);
      }
    } else if (code == token::number) {
      if (!read_number(piece, t.value)) return fail(message(piece, " is not a valid number"), given);
      t.code = token::value;
    } else if (code == token::invalid) {
      return fail(message("invalid text starting ", given.substr(static_cast<std::size_t>(start - 1), 11)),
                  given);
    }
    push(t);
  }
  push(Token{token::close, 0, 0.0});

  // Reduce the innermost group until the whole text is one value. Every round removes at least
  // the group's ")", so the loop ends.
  for (;;) {
    const Token& first = work.tokens[0];
    if (first.code != token::open) {
      if (work.count > 1) return fail(message("mismatched parenthesis"), given);
      const double result = is_value(first) ? first.value : (first.code == token::true_ ? 1.0 : 0.0);
      if (!assigned.empty() && !evaldefine(assigned, result, static_cast<int>(assigned.size()))) {
        return fail(message("could not define ", assigned), given);
      }
      value = result;
      return true;
    }
    int close = 1;
    while (close < work.count && work.tokens[static_cast<std::size_t>(close)].code != token::close) {
      ++close;
    }
    if (close >= work.count) return fail(message("mismatched parenthesis"), given);
    int open = close - 1;
    while (work.tokens[static_cast<std::size_t>(open)].code != token::open) --open;

    const Token* before = open >= 1 ? &work.tokens[static_cast<std::size_t>(open - 1)] : nullptr;
    const bool arguments = before && before->code == token::function &&
                           (before->function == kFunMin || before->function == kFunMax) &&
                           group_has_comma(open + 1, close);
    double result = 0.0;
    const GroupResult r = arguments ? reduce_arguments(before->function, open + 1, close, result)
                                    : reduce_group(open + 1, close - open - 1, result);
    if (r == GroupResult::too_many) return fail(message("Invalid expression."), given);
    if (r == GroupResult::not_a_value) return fail(message("Invalid Expression."), given);
    if (arguments) {
      // min(...) or max(...) as a whole becomes the value.
      work.tokens[static_cast<std::size_t>(open - 1)] = number(result);
      erase_tokens(open, close - open + 1);
    } else {
      work.tokens[static_cast<std::size_t>(open)] = number(result);
      erase_tokens(open + 1, close - open);
    }
  }
}

bool eval(std::string_view text, double& value) {
  return eval(text, value, static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30)));
}

bool loc_eval(std::string_view text, double& value, int length) { return eval(text, value, length); }

bool loc_eval(std::string_view text, double& value) { return eval(text, value); }

}  // namespace zeltra::calc
