// Scan-table files: appending a row while other sessions append to the same table, reading a
// table back, writing a whole table sorted by run, and the same table as a DB file.
//
// Several sessions (one per run of a scan, side by side on one machine or on the nodes of a
// cluster) may append to one table at once. Each row goes in as one write under an exclusive
// advisory lock of the whole file (fcntl, which also holds across NFS), and the header is
// written by whoever finds the file empty while holding the lock, so the table never holds
// interleaved or torn lines and never two headers.
//
//   scan::ScanRow row;  ...
//   std::string error;
//   if (!scan::append_row("scan.txt", row, error)) report(error);
//
//   scan::ScanTable table;
//   if (scan::read_table("scan.txt", table, error)) { scan::sort_by_run(table); ... }
//
// Notes are the table's other comment lines ("# missing: run5.pik: exit status 1: ..."): kept
// when a table is read and written again.
//
// State: none. Files are opened and closed within each call. The DB writer writes through the
// output layer's units (dbfmt's row writer), on a unit it finds free and closes again.
#pragma once

#include <string>
#include <vector>

#include "scan/scanrow.h"

namespace zeltra::scan {

struct ScanTable {
  std::vector<ScanRow> rows;
  std::vector<std::string> notes;  // comment lines other than the header, without the "#"
};

// Appends `row` to the table `path`, creating it with its header when it does not exist or is
// empty. False with `error` set (naming the file and the reason) when the file cannot be
// opened, locked or written, is not a regular file, or begins with another header (a table of
// other columns, or not a table at all): nothing is written then.
bool append_row(const std::string& path, const ScanRow& row, std::string& error);

// Reads the table `path`: its rows in file order and its notes. False with `error` set (the
// file, the line number and what is wrong) when the file cannot be read, a row comes before
// the header, or a row does not read (see parse_row).
bool read_table(const std::string& path, ScanTable& table, std::string& error);

// Orders the rows by run number; rows of one run keep their order.
void sort_by_run(ScanTable& table);

// Writes the whole table (header, rows, then the notes as comment lines) to `path`, replacing
// it. Written to a new file beside it and renamed over it, so that a reader never sees half a
// table. False with `error` set when that fails.
bool write_table(const std::string& path, const ScanTable& table, std::string& error);

// Writes the table as a DB file that DATA reads back: TITLE `title`, COMMENTS (the histograms
// of each run, the values written as 0 because they are unknown, and the notes), LABELS and one DATA
// row per scan row. Columns unknown in every row are left out; the interpolated frequency
// carries its error. Written beside `path` and renamed over it, as write_table does. False with
// `error` set when the file cannot be created; a write the system refuses later ends the
// program with the output layer's message naming the file.
bool write_db_table(const std::string& path, const ScanTable& table, const std::string& title,
                    std::string& error);

}  // namespace zeltra::scan
