// Answer tokenizer: splits one answer line into the tokens that fill a question's fields.
//
// Owns the tokenizer settings that live for the whole run: the delimiter set (initially ","),
// the ignored-character set (initially "[" and "]", the brackets the library itself puts around
// shown arrays, so a value typed back as shown reads as the value), one save slot for each set,
// the numeric value stored for an empty token in a question without defaults, and the loaded
// answer line (a 512-character copy) with its scan position.
//
// The input layer's backslash commands (\D, \-D, \G, \-G) and the command menus (which push a
// "," delimiter set around their own parsing) change the sets through the operations here.
// Positions are 1-based, as everywhere in the dialogue. Single-threaded; not re-entrant.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "output/field.h"

namespace zeltra::dialogue {

constexpr std::size_t kParseLineLength = 512;  // the tokenizer never looks beyond this column
constexpr std::size_t kMaxDelims = 10;
constexpr std::size_t kMaxIgnore = 10;

// A small set of characters with its count, as the delimiter and ignored sets are held.
struct CharSet {
  std::array<char, 10> chars{};
  int count = 0;
  std::string_view view() const { return {chars.data(), static_cast<std::size_t>(count)}; }
  bool contains(char c) const { return view().find(c) != std::string_view::npos; }
};

// The tokenizer settings and the loaded line: one instance for the run.
struct ParseState {
  CharSet delim{{','}, 1};
  CharSet ignore{{'[', ']'}, 2};
  CharSet saved_delim{};   // one push level; a pop without a push gives the empty set
  CharSet saved_ignore{};
  double default_val = 0.0;  // stored for an empty numeric token when defaults are not kept
  std::array<char, kParseLineLength> line{};  // the loaded answer line, blank-padded
  int scan = 1;                               // next position to scan, 1-based
};
extern ParseState parse_state;

// ---- The loaded line -------------------------------------------------------------------------

// Loads an answer line: its first 512 characters, blank-padded; the scan starts at column 1.
void parse(std::string_view text);

// Finds the next token of `line` (length line.size()) from scan position `pos` (1-based, in/out).
// Returns the token as [start, end] (1-based, inclusive; end = start - 1 for an empty token).
// Ignored characters met by the scan are blanked in `line` itself. A token in single quotes may
// hold delimiters, and a doubled quote inside it stands for one quote (both are kept in the line;
// the text fields store one). Exactly one delimiter after a token is consumed, so "1,,3" has an
// empty middle token.
void gettoken(std::span<char> line, std::string_view delims, std::string_view ignore, int& pos,
              int& start, int& end);

// The next token of the loaded line with the current sets (`use_ignore` false: brackets stay,
// as for text fields). The view points into the loaded line.
std::string_view parse_next_token(bool use_ignore);

// Takes the next token(s) of the loaded line for one field and stores them into the field's
// variable. Text fields (S, A; W is one blank-delimited word) keep brackets; an empty token
// leaves the variable unchanged when use_def is set, else blanks it. Numeric fields take one
// token per element (two for C: real and imaginary part), each evaluated as an expression; an
// empty token keeps the element (use_def) or stores default_val. err is set to 1 when a numeric
// token cannot be evaluated (the evaluator has written why), else 0; the remaining elements are
// still read. A field of unrecognised type consumes and evaluates its tokens, storing nothing.
void parsevalue(const output::Field& field, bool use_def, int& err);
// As parsevalue, for the last field of a question: a text field (S, A; not W) holds the whole
// rest of the line, delimiters included, so that a title "Three runs, MEDIUM window" is not cut
// at its comma. A rest that begins with a quote is the quoted token, as for parsevalue.
void parselast(const output::Field& field, bool use_def, int& err);
// Loads `text` and fills the fields in order (the last through parselast): the answer to a
// question, the arguments of a command. False at the first field with a number that cannot be
// evaluated (the evaluator has said why); the fields before it keep their new values.
bool parse_fields(std::string_view text, std::span<const output::Field> fields, bool use_def);

// ---- Settings --------------------------------------------------------------------------------

void parse_set_default(double d);
void parse_set_defaultd(double d);

// Adds a delimiter (no duplicates; with 10 held the tenth is replaced) / removes one (the last
// remaining delimiter stays; the others close up).
void parse_add_delim(char c);
void parse_delete_delim(char c);
// The first 10 characters of `chars` become the set.
void parse_set_delims(std::string_view chars);
// Saves the current set in the save slot (overwriting it), then sets `chars`.
void parse_push_delims(std::string_view chars);
void parse_pop_delims();

// The same for the ignored characters, whose set may become empty.
void parse_add_ignore(char c);
void parse_delete_ignore(char c);
void parse_set_ignore(std::string_view chars);
void parse_push_ignore(std::string_view chars);
void parse_pop_ignore();

// Free-form lines on the terminal: "ASK ignored characters are now [...]" and
// "ASK delimiters are now [...]".
void parse_write_ignore();
void parse_write_delims();

}  // namespace zeltra::dialogue
