// The help reader: texts from help files, chosen by topic at a "topic?" prompt.
//
// A help file ("<name>.hlp", or "users.hlp" when no name is set, in the help directory) is plain
// text in numbered topic levels: a line beginning with a digit d is the header of a topic at
// level d (its name follows the digit), a line beginning with "!" is a comment, and every other
// line is text of the topic above it. Topics of level d + 1 after a level-d header are its
// subtopics. The reader lists the topics of a level, shows the text of the topics the user
// names (abbreviations allowed, case ignored; an abbreviation that fits several topics shows
// each), descends into subtopics, and returns to the interrupted question when the user gives
// an empty answer at the top level.
//
// Reached from any question ("??name", "\H name" of the input layer) and from any menu (HELP).
// State owned here: the help settings `cb_ask_help` (directory, file name, starting topic; all
// blank until init_help or cmli_help sets them). The help directory is the settings' directory
// when given, otherwise the one help_directory() finds (KOVHELP, else the program's own).
// Calls outside: the input layer's terminal reader (Readline with history), the unit table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "output/text.h"

namespace zeltra::dialogue {

constexpr std::size_t kHelpPathLength = 80;
constexpr std::size_t kHelpFileLength = 80;
constexpr std::size_t kHelpTopicLength = 40;
constexpr std::size_t kHelpLineLength = 127;      // help-file lines are read up to this length
constexpr std::size_t kHelpArgumentLength = 132;  // longer arguments of help() are cut

// Shared block `cb_ask_help`.
struct CbAskHelp {
  Text<kHelpPathLength> path;     // help directory; blank: help_directory()
  Text<kHelpFileLength> file;     // help-file name without ".hlp"; blank: "users"
  Text<kHelpTopicLength> topic;   // starting topic
};
extern CbAskHelp cb_ask_help;

// Sets the help settings (the same as cmli_help).
void init_help(std::string_view path, std::string_view file, std::string_view topic);

// Opens the help file and runs the topic dialogue from `topic` (one blank: the file's top
// level); returns when the user leaves the top level. Messages instead when no help directory
// is known or the file cannot be opened.
void help(std::string_view path, std::string_view file, std::string_view topic);

// True when the first word of `query` (leading blanks skipped) is a prefix of `name`, compared
// without regard to case; an empty query matches every name.
bool match(std::string_view query, std::string_view name);

// An open help file: its lines (each cut to 127 characters) and the reading position, the
// index of the next line. The whole file is read at opening, so "going back" is an index.
struct HelpFile {
  std::vector<std::string> lines;
  std::size_t position = 0;
};

// Topic dialogue at one level (recursive). `topic` is the path of topic words still to be
// followed and becomes the user's last answer; `heading` is the path of topic names chosen
// so far, shown in the prompt ("FFT APODIZE topic? ").
void dohelp(HelpFile& file, int level, std::string& topic, std::string& heading);

}  // namespace zeltra::dialogue
