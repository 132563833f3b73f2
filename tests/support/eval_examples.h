// The evaluator's worked examples as a user types them after "\=" at any prompt, with what the
// terminal then shows: the value in G20.8 (eight significant digits in 16 columns and four
// blanks) or the evaluator's error lines. In this order: "x = 3" defines the X of later rows.
#pragma once

#include <string>
#include <vector>

namespace zeltra::testing {

struct EvalExample {
  std::string typed;  // the expression after "\="
  std::string shown;  // the lines the terminal shows, without the last line end
};

// An error: the message blank-padded to 80 characters, then the text in double quotes, which
// the free-form line puts on a line of its own.
inline std::string eval_error(const std::string& message, const std::string& typed) {
  return " " + message + std::string(message.size() < 80 ? 80 - message.size() : 0, ' ') +
         "\n  \"" + typed + "\"";
}

inline const std::vector<EvalExample>& eval_examples() {
  static const std::vector<EvalExample> examples = {
      {"2*pi", "       6.2831853    "},
      {"x = 3", "       3.0000000    "},
      {"x**2", "       9.0000000    "},
      {"X", "       3.0000000    "},
      {"SIN(1)", eval_error("EVAL: SIN is not defined", "SIN(1)")},
      {"2 3", "       6.0000000    "},
      {"-2**2", "      -4.0000000    "},
      {"2**3**2", "       64.000000    "},
      {"1 + 2 > 2", "       1.0000000    "},
      {"(1 > 2) .or. .true.", "       1.0000000    "},
      {"3 .eq. 3", "       1.0000000    "},
      {"2^3", eval_error("EVAL: invalid text starting ^3", "2^3")},
      {"max(3)", "       3.0000000    "},
      {"max(1,2)", "       2.0000000    "},  // two arguments: the larger
      {"(1+2", eval_error("EVAL: mismatched parenthesis", "(1+2")},
      {"1)+2", eval_error("EVAL: mismatched parenthesis", "1)+2")},
      {"", eval_error("EVAL: Invalid expression.", "")},
      {"1.5d3", "       1500.0000    "},
      {"sqrt(2)", "       1.4142136    "},
      {"exp(x)/x", "       6.6951790    "},
  };
  return examples;
}

}  // namespace zeltra::testing
