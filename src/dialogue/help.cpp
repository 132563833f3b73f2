/*
 * Loads a help file whole into memory and lets the user walk its numbered topic levels by typing
 * topic words. help() settles the directory and file name, reads the lines, closes the unit and
 * starts dohelp() at level 1. dohelp() calls itself one level deeper for subtopics; the nested
 * calls share one reading position in HelpFile, so each puts it back after a deeper call or a
 * topic text has moved it. Answers come through getinput(), which reads the terminal or standard
 * input directly, past any open command file.
 */
#include "dialogue/help.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dialogue/help_dir.h"
#include "dialogue/input.h"
#include "output/conversions.h"
#include "output/units.h"

namespace zeltra::dialogue {

CbAskHelp cb_ask_help;

namespace {

// Each cell gets one more blank after it, so four cells of 20 fill an 80-column line. A longer
// name is not cut and pushes its row out.
constexpr std::size_t kNameColumn = 19;  // topic listings: names left-justified in 19 columns
constexpr int kNamesPerLine = 4;

std::string_view cut(std::string_view s, std::size_t n) { return s.substr(0, std::min(s.size(), n)); }

// A digit in the first column is enough, so a text line that starts with a number must be indented
// in the help file.
bool is_header(std::string_view line) { return !line.empty() && line[0] >= '0' && line[0] <= '9'; }
int header_level(std::string_view line) { return line[0] - '0'; }
std::string_view header_name(std::string_view line) { return trim_right(trim_left(line.substr(1))); }

std::string extended(const std::string& heading, std::string_view word) {
  return heading.empty() ? std::string(word) : heading + " " + std::string(word);
}

// Writes the text of the topic whose header was just read; stops before the next header and
// returns its level (0 at the end of the file).
int write_topic_text(HelpFile& file) {
  while (file.position < file.lines.size()) {
    const std::string& text = file.lines[file.position];
    // The position stays on the header, which is not consumed.
    if (is_header(text)) return header_level(text);
    ++file.position;
    if (!text.empty() && text[0] == '!') continue;
    output::unit_write(output::kUnitStdout, trim_right(text));
  }
  return 0;
}

}  // namespace

void init_help(std::string_view path, std::string_view file, std::string_view topic) {
  cb_ask_help.path.assign(path);
  cb_ask_help.file.assign(file);
  cb_ask_help.topic.assign(topic);
}

bool match(std::string_view query, std::string_view name) {
  query = trim_left(query);
  // Without a blank, find() gives npos and substr() takes the whole query. "apo" matches
  // "APODIZE"; "APODIZED" fails on its length.
  const std::size_t end = query.find(' ');
  const std::string_view word = query.substr(0, end);
  if (word.size() > name.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (output::upper_char(word[i]) != output::upper_char(name[i])) return false;
  }
  return true;
}

void dohelp(HelpFile& file, int level, std::string& topic, std::string& heading) {
  const std::size_t start = file.position;  // this level's region begins here
  for (;;) {
    // The first word is the topic sought at this level, the rest the path below it.
    std::string_view path(topic);
    // Question marks are dropped like blanks, so answering "?" leaves an empty query and lists the
    // level again, while a blank answer leaves it.
    while (!path.empty() && (path.front() == ' ' || path.front() == '?' || path.front() == '\0')) {
      path.remove_prefix(1);
    }
    const std::size_t word_end = std::min(path.find(' '), path.size());
    const std::string query(trim_right(path.substr(0, word_end)));
    // "FFT APODIZE" gives the query "FFT" and the rest "APODIZE".
    std::string rest(trim_right(trim_left(path.substr(word_end))));

    bool found = false;
    int listed = 0;
    std::string listing;
    file.position = start;
    while (file.position < file.lines.size()) {
      const std::string line = file.lines[file.position++];
      if (!is_header(line)) continue;
      const int d = header_level(line);
      // A header of a lower number ends the region: at level 2, the next level 1 header. Deeper
      // headers belong to subtopics and are passed over.
      if (d < level) break;
      if (d > level) continue;
      const std::string name(header_name(line));
      if (query.empty()) {
        std::string cell = name;
        if (cell.size() < kNameColumn) cell.resize(kNameColumn, ' ');
        listing += cell + " ";
        if (++listed % kNamesPerLine == 0) {
          output::unit_write(output::kUnitStdout, listing);
          listing.clear();
        }
        continue;
      }
      if (!match(query, name)) continue;
      found = true;
      const std::size_t after_header = file.position;
      std::string sub_heading = extended(heading, name);
      if (!rest.empty()) {
        // A fresh copy for each match, since dohelp() overwrites its topic with the user's answers
        // and `rest` is needed again for the next match.
        std::string sub_topic = rest;
        dohelp(file, level + 1, sub_topic, sub_heading);
      } else {
        output::unit_write(output::kUnitStdout, sub_heading);
        const int next = write_topic_text(file);
        // The header that stopped the text lies deeper than this topic, so there are subtopics to
        // offer.
        if (next > level) {
          output::unit_write(output::kUnitStdout, "");
          output::unit_write(output::kUnitStdout, " Additional information available:");
          output::unit_write(output::kUnitStdout, "");
          file.position = after_header;
          std::string sub_topic;
          dohelp(file, level + 1, sub_topic, sub_heading);
        }
      }
      file.position = after_header;  // an abbreviation may fit further topics of this level
    }
    // Writes the last row when it holds fewer than four names.
    if (!listing.empty()) output::unit_write(output::kUnitStdout, listing);

    if (!query.empty() && !found) {
      output::unit_write(output::kUnitStdout,
                         "No match found for " + extended(heading, query) + ".");
      output::unit_write(output::kUnitStdout, "Try the following:");
      output::unit_write(output::kUnitStdout, "");
      // With the topic empty the next pass lists instead of searching, so this branch cannot
      // repeat without a new answer.
      topic.clear();
      continue;  // lists the topics of this level
    }

    output::unit_write(output::kUnitStdout, "");
    file.position = start;
    const std::string prompt = heading.empty() ? "topic? " : heading + " topic? ";
    Text<kHelpArgumentLength> answer;
    // End of input leaves the level as a blank answer does. An interrupted line also reads as
    // blank, so Ctrl-C leaves it too.
    if (!getinput(prompt, answer) || answer.blank()) return;
    topic = answer.str();
  }
}

void help(std::string_view path, std::string_view file, std::string_view topic) {
  path = cut(path, kHelpArgumentLength);
  file = cut(file, kHelpArgumentLength);
  topic = cut(topic, kHelpArgumentLength);

  std::string directory;
  if (!trim_right(path).empty()) {
    const std::string_view given = trim_right(path);
    const std::size_t leading = given.size() - trim_left(given).size();
    char buffer[400];
    // The precision is needed because the view need not end in a null character; at most 132
    // characters of path fit the buffer.
    std::snprintf(buffer, sizeof buffer, "help-unx: path trimming: %i ...%.*s...",
                  static_cast<int>(leading), static_cast<int>(given.size()), given.data());
    output::unit_write(output::kUnitStdout, buffer);
    directory = std::string(trim_left(given));
  } else {
    directory = help_directory();
    if (directory.empty()) {
      output::unit_write(output::kUnitStdout, "'setenv KOVHELP <helpdir>' and restart program.");
      return;
    }
  }
  // back() needs a non-empty string, which both branches above ensure.
  if (directory.back() != '/') directory += '/';

  const std::string_view name = trim_right(trim_left(file));
  std::string file_name = directory + (name.empty() ? std::string("users") : std::string(name)) + ".hlp";
  if (file_name.size() > kHelpArgumentLength) file_name.resize(kHelpArgumentLength);

  // The file is read whole on a free unit and closed again; the dialogue moves by line index.
  const int unit = output::unit_first_free(output::kMaxUnit, 1);
  HelpFile help_file;
  bool opened = unit != 0 && output::unit_open(unit, file_name, "OLD");
  if (opened) {
    std::string line;
    output::ReadStatus status;
    // A help line is shown in its first columns only: a longer one is not a fault here.
    while ((status = output::unit_read(unit, line, kHelpLineLength)) == output::ReadStatus::ok ||
           status == output::ReadStatus::too_long) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kHelpLineLength) line.resize(kHelpLineLength);
      help_file.lines.push_back(line);
    }
    // Only a file read to its end counts as opened; a read error gives the "unavailable" message
    // instead of a dialogue over part of the text.
    opened = status == output::ReadStatus::end_of_file;
    output::unit_close(unit);
  }
  if (!opened) {
    output::unit_write(output::kUnitStdout, "help-unx: Help file unavailable: " + file_name);
    return;
  }
  output::unit_write(output::kUnitStdout, "help-unx: " + file_name);
  output::unit_write(output::kUnitStdout, " ");
  output::unit_write(output::kUnitStdout, "    Information available:");
  output::unit_write(output::kUnitStdout, " ");

  // A copy, because dohelp() changes its topic. The empty heading gives the plain "topic? "
  // prompt.
  std::string start_topic(topic);
  std::string heading;
  dohelp(help_file, 1, start_topic, heading);
}

}  // namespace zeltra::dialogue
