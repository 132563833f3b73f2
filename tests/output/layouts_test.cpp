// Every record layout of the program is well formed. A malformed field list is not refused
// when it is compiled: it would show as «<bad format: ...>» in the one report that uses it, at
// run time. So this test reads the sources, finds each layout where it is used (the field list
// of write_record, fmt_record and their kin, or the literal a variable passed there was given)
// and parses it as the record writer would.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "output/record.h"

namespace zeltra::output {
namespace {

// The calls that take a field list, and the argument (0-based) that holds it.
struct LayoutCall {
  const char* name;
  int arg;
};
constexpr LayoutCall kLayoutCalls[] = {
    {"write_record", 1}, {"write_record_values", 1}, {"fmt_record", 0}, {"format_record", 0},
    {"report", 1},  // MAXENT's report on both units
};

// A source file with its string literals taken out: `code` holds "@n@" in place of the n-th
// group of adjacent literals (whose texts are joined, as the compiler joins them), and no
// comments.
struct Scanned {
  std::string code;
  std::vector<std::string> literals;
  std::vector<int> lines;  // the line where each group starts
};

// The characters of a literal between its quotes, with the escapes of an ordinary one resolved.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        int v = 0, n = 0;
        while (i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) && n < 2) {
          v = v * 16 + std::stoi(std::string(1, s[++i]), nullptr, 16);
          ++n;
        }
        out += static_cast<char>(v);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0', n = 1;
          while (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && n < 3) {
            v = v * 8 + (s[++i] - '0');
            ++n;
          }
          out += static_cast<char>(v);
        } else {
          out += c;  // \" \' \\ and the rest stand for themselves
        }
    }
  }
  return out;
}

Scanned scan(const std::string& src) {
  Scanned r;
  std::size_t i = 0;
  int line = 1;
  bool in_group = false;  // the last token was a literal: a next one joins it
  auto count_lines = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < src.size(); ++k) line += src[k] == '\n';
  };
  while (i < src.size()) {
    const char c = src[i];
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      const std::size_t e = src.find('\n', i);
      i = e == std::string::npos ? src.size() : e;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const std::size_t e = src.find("*/", i + 2);
      const std::size_t to = e == std::string::npos ? src.size() : e + 2;
      count_lines(i, to);
      i = to;
      continue;
    }
    std::string text;
    bool literal = false;
    const std::size_t start = i;
    if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"' &&
        (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_'))) {
      const std::size_t open = src.find('(', i + 2);
      const std::string delim = ")" + src.substr(i + 2, open - (i + 2)) + "\"";
      const std::size_t close = src.find(delim, open);
      text = src.substr(open + 1, close - open - 1);
      i = close + delim.size();
      literal = true;
    } else if (c == '"') {
      std::size_t k = i + 1;
      while (k < src.size() && src[k] != '"') k += src[k] == '\\' ? 2 : 1;
      text = unescape(std::string_view(src).substr(i + 1, k - i - 1));
      i = k + 1;
      literal = true;
    } else if (c == '\'') {
      std::size_t k = i + 1;
      while (k < src.size() && src[k] != '\'') k += src[k] == '\\' ? 2 : 1;
      r.code += src.substr(i, k + 1 - i);
      i = k + 1;
      in_group = false;
      continue;
    }
    if (literal) {
      if (in_group) {
        r.literals.back() += text;
      } else {
        r.code += "@" + std::to_string(r.literals.size()) + "@";
        r.literals.push_back(text);
        r.lines.push_back(line);
      }
      count_lines(start, i);
      in_group = true;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) in_group = false;
    line += c == '\n';
    r.code += c;
    ++i;
  }
  return r;
}

// The arguments of the call whose '(' is at `open`, split at the commas of its own level.
std::vector<std::string> arguments(const std::string& code, std::size_t open) {
  std::vector<std::string> args(1);
  int depth = 0;
  for (std::size_t k = open; k < code.size(); ++k) {
    const char c = code[k];
    if (c == '(' || c == '[' || c == '{') {
      if (depth++ > 0) args.back() += c;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) break;
      args.back() += c;
    } else if (c == ',' && depth == 1) {
      args.emplace_back();
    } else {
      args.back() += c;
    }
  }
  return args;
}

struct Found {
  std::string where;  // file:line
  std::string layout;
};

// The literal groups an argument stands for: those written in it (both of a "c ? a : b"), or,
// for a name, the group the name was given ("name = ...;").
std::vector<std::size_t> groups_of(const Scanned& s, const std::string& arg) {
  std::vector<std::size_t> ids;
  static const std::regex placeholder(R"(@(\d+)@)");
  for (auto it = std::sregex_iterator(arg.begin(), arg.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    ids.push_back(std::stoul((*it)[1]));
  }
  if (!ids.empty()) return ids;
  static const std::regex name(R"(^\s*([A-Za-z_]\w*)\s*$)");
  std::smatch m;
  if (!std::regex_match(arg, m, name)) return ids;
  const std::regex given("\\b" + m[1].str() + R"(\s*=\s*@(\d+)@\s*;)");
  for (auto it = std::sregex_iterator(s.code.begin(), s.code.end(), given);
       it != std::sregex_iterator(); ++it) {
    ids.push_back(std::stoul((*it)[1]));
  }
  return ids;
}

std::vector<Found> layouts_in(const std::string& src, const std::string& file) {
  const Scanned s = scan(src);
  std::vector<Found> out;
  static const std::regex at = [] {
    std::string names;
    for (const LayoutCall& call : kLayoutCalls)
      names += (names.empty() ? "" : "|") + std::string(call.name);
    return std::regex("(^|[^\\w])(" + names + R"()\s*\()");
  }();
  for (auto it = std::sregex_iterator(s.code.begin(), s.code.end(), at);
       it != std::sregex_iterator(); ++it) {
    int arg = 0;
    for (const LayoutCall& call : kLayoutCalls) {
      if ((*it)[2] == call.name) arg = call.arg;
    }
    const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
    const std::vector<std::string> args = arguments(s.code, open);
    if (static_cast<int>(args.size()) <= arg) continue;
    for (std::size_t id : groups_of(s, args[static_cast<std::size_t>(arg)])) {
      out.push_back({file + ":" + std::to_string(s.lines[id]), s.literals[id]});
    }
  }
  return out;
}

TEST(Layouts, TheWalkerFindsLayoutsAndTheirFaults) {
  const std::string src =
      "// write_record(6, \"(bad\") in a comment is no call\n"
      "void f() {\n"
      "  output::write_record(kTerminal, R\"(/, 5X, \"OK\", I3)\", n);\n"
      "  const std::string rrf = R\"(5X, \"FRAME\", F12.5)\";\n"
      "  write_record(prt, rrf, x);\n"
      "  fmt_record(wide ? \"I3, A\" : \"I6, \"\n"
      "                                \"(A\", v);\n"
      "  report(prt, R\"f(\" )\", F8.4)f\", v);\n"
      "}\n";
  const std::vector<Found> found = layouts_in(src, "f.cpp");
  ASSERT_EQ(found.size(), 5u);
  std::vector<std::string> bad;
  for (const Found& f : found) {
    if (!layout_error(f.layout).empty()) bad.push_back(f.where + " " + f.layout);
  }
  // The group "I6, " "(A" is joined, and its unclosed group found, on the line it starts.
  EXPECT_EQ(bad, (std::vector<std::string>{"f.cpp:6 I6, (A"}));
  EXPECT_EQ(found[0].layout, "/, 5X, \"OK\", I3");
  EXPECT_EQ(found[4].layout, "\" )\", F8.4");
}

TEST(Layouts, EveryLayoutOfTheProgramIsWellFormed) {
  namespace fs = std::filesystem;
  std::vector<Found> all;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(ZELTRA_SOURCE_DIR) / "src")) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string rel = fs::relative(e.path(), ZELTRA_SOURCE_DIR).string();
    for (Found& f : layouts_in(text.str(), rel)) all.push_back(std::move(f));
  }
  // The program writes some 250 records; far fewer would mean the walker lost its way.
  EXPECT_GT(all.size(), 200u);
  for (const Found& f : all) {
    EXPECT_EQ(layout_error(f.layout), "") << f.where << ": " << f.layout;
  }
}

}  // namespace
}  // namespace zeltra::output
