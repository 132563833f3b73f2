// Dates and times of run files as seconds since 1970-01-01 00:00 UTC (0 when not readable).
//
// State: none.
#pragma once

#include <cstdint>
#include <string>

namespace zeltra::runfiles {

// PSI-BIN: "dd-MMM-yy" (e.g. "17-Mar-05") and "hh:mm:ss".
std::int64_t date_time_dmy(const std::string& date, const std::string& time);
// NeXus: ISO 8601, "2008-03-12T10:13:45" (a blank for the T, a zone or fraction are ignored).
std::int64_t date_time_iso(const std::string& text);

}  // namespace zeltra::runfiles
