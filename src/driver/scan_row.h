// SCAN_ROW of the SEE menu: one row of a scan table for the transformed spectrum and the last
// BEST on it, appended to the scan table the user names the first time in the session.
//
// The row (scan/scanrow.h): the run number and title, the temperature and field the run
// header gives (texts such as "5.000K" read as numbers), the "Y" value, BEST's results (the
// strongest bin's frequency, the field, amplitude, apparent width, confidence level and the
// moments), and the settings that made them (spectrum type, histograms, time range, window).
// Rows go in as one write under a lock (scan/scanfile.h), so sessions side by side, one per
// run of a scan (zeltra-scan), may share one table.
//
// Reads the transform's record and BEST's result; changes the session's scan table name.
#pragma once

#include "driver/state.h"
#include "scan/scanrow.h"

namespace zeltra::driver {

// SCAN_ROW: asks the table's name when the session has none yet, then appends the row. Without
// a transform, or before BEST on it, says what is missing and writes nothing.
void see_scan_row(Session& s);

// The row SCAN_ROW writes for the session as it stands (valid when BEST has a result).
scan::ScanRow scan_row(const Session& s);

}  // namespace zeltra::driver
