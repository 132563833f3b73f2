// The DB file reader: one data set of a DB table as y(x) points with error bars.
//
// xyread_db is a small menu, prompt "XYREAD_DB>", whose commands are the section keywords of
// a DB file (TITLE, ABSTRACT, COMMENTS, LABELS, DATA, and an empty line). A user normally
// answers the first prompt with "@name.db": the file then answers the reader's questions line
// by line through the input layer, as any indirect command file does, except that the reader
// makes it a data file of the input layer (dialogue/input.h): a line of a table never runs a
// shell command, opens or writes a file or shows help; it is text or a row (or a bad row).
// Only the two column numbers (which column is x, which is y) are read from standard input
// directly, so they come from the person at the terminal (or the session script) even while
// the file is being read.
// The DATA section ends the reader; its rows are appended to the caller's arrays, each value's
// error being the mean of its positive and negative errors.
//
//   int npts = 0;
//   const DbPlotTexts texts = xyread_db(npts, 16384, ttt, dttt, data1, data2);
//
// State owned here: the reader records `db_text` (title, labels) and `db_data` (the columns of
// the last DATA line), written only by the reader, and its private row buffer. Calls outside:
// the menus and questions of the dialogue library. It returns the data set's title and the
// chosen columns' labels, which the caller hands to the plot front-end, so that the next plot
// carries them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dialogue/help_dir.h"
#include "output/text.h"

namespace zeltra::dbfile {

constexpr int kDbMaxColumns = 19;     // columns of one DATA line
constexpr std::size_t kDbSlots = 20;  // the records keep one slot more
constexpr std::size_t kDbTextLength = 80;
constexpr std::size_t kDbNameLength = 8;
constexpr std::size_t kDbWordLength = 32;  // a column name is first cut to this, then to 8

// Shared block `db_text`: the title of the last TITLE section and the labels of the last
// LABELS section (label i with its length without trailing blanks).
struct DbText {
  Text<kDbTextLength> title;
  std::array<std::int32_t, kDbSlots> label_length{};
  std::array<Text<kDbTextLength>, kDbSlots> label;
};
extern DbText db_text;

// Shared block `db_data`: the number of columns of the last DATA line and their names.
struct DbData {
  std::int32_t ndb = 0;
  std::array<Text<kDbNameLength>, kDbSlots> name;
};
extern DbData db_data;

// The menu: the section keywords, and a blank entry so that an empty line is a command of its
// own (it is simply asked again); its help file and the topic HELP starts at.
inline constexpr std::string_view kXyreadDbMenu = "TITLE   ABSTRACTCOMMENTSLABELS  DATA            ";
constexpr int kXyreadDbCommands = 6;
inline constexpr dialogue::MenuHelp kXyreadDbHelp{"VANTO.HLB", "XYREADB"};

// What one call read for the plot of its data set: the title of its TITLE section and the
// labels of the columns chosen for x and y (lengths without trailing blanks), each only when
// the call read it.
struct DbPlotTexts {
  bool title_read = false;
  Text<kDbTextLength> title;
  std::int32_t ntitle = 0;
  bool columns_chosen = false;
  Text<kDbTextLength> xlabel, ylabel;
  std::int32_t nxlabel = 0, nylabel = 0;
};

// Reads one data set and appends it after the npts points already held; on return npts is the
// total. At most min(maxpts, size of the arrays) points are held: the row read when that is
// reached is dropped and the rest of the data section is skipped. A negative npts counts as 0.
DbPlotTexts xyread_db(std::int32_t& npts, std::int32_t maxpts, std::span<float> x,
                      std::span<float> dx, std::span<float> y, std::span<float> dy);

}  // namespace zeltra::dbfile
