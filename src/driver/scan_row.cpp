/*
 * Gathers the transform's record and the stored BEST result into one row and appends it to a scan
 * table file. The command checks for a spectrum, then for a valid BEST, and only then settles the
 * file name, so a refused call asks nothing. The name stays in scanctrl between calls, and a
 * failed append clears it.
 */
#include "driver/scan_row.h"

#include <string>

#include "dialogue/ask.h"
#include "driver/freq_range.h"
#include "output/record.h"
#include "output/units.h"
#include "scan/scanfile.h"

namespace zeltra::driver {

namespace {
constexpr int kTerminal = output::kUnitStdout;

// A quantity without a result goes in as kUnknown, so whatever its field holds never reaches the
// table.
double known(bool have, float v) { return have ? static_cast<double>(v) : scan::kUnknown; }
}  // namespace

scan::ScanRow scan_row(const Session& s) {
  const TransformResult& x = s.xform;
  const BestResult& b = s.best;
  scan::ScanRow r;
  r.run = x.origin.run;
  r.title = std::string(x.origin.title.trimmed());
  r.temperature = scan::parse_header_quantity(x.origin.temperature.trimmed(),
                                              scan::Quantity::temperature);
  r.run_field = scan::parse_header_quantity(x.origin.field.trimmed(), scan::Quantity::field);
  r.yvalue = s.fftctrl.yval;
  r.peak_freq = known(b.valid, b.freq);
  // Interpolation and moments each have a flag besides valid: a BEST without interpolation still
  // fills the peak, field and width, and leaves these two kUnknown.
  r.interp_freq = known(b.valid && b.have_interpolation, b.interp_freq);
  r.interp_err = known(b.valid && b.have_interpolation, b.interp_err);
  r.field = known(b.valid, b.field);
  r.amplitude = known(b.valid, b.ampl);
  r.width = known(b.valid, b.width);
  r.confidence = known(b.valid, b.confidence);
  const bool moments = b.valid && b.have_moments;
  r.mean = known(moments, b.mean);
  r.m2 = known(moments, b.m2);
  r.m3 = known(moments, b.m3);
  r.sigma = known(moments, b.sigma);
  r.skew = known(moments, b.skewness);
  r.spectype = x.spectype;
  r.hist1 = x.origin.jhist[0];
  r.hist2 = x.origin.jhist[1];
  r.hist3 = x.origin.jhist[2];
  r.hist4 = x.origin.jhist[3];
  r.tmin = x.tmin;
  r.tmax = x.tmax;
  r.window = x.iapod;
  return r;
}

void see_scan_row(Session& s) {
  if (!frequency_spectrum_ready(s.xform)) return;
  if (!s.best.valid) {
    output::write_free(kTerminal,
                       "No BEST of this spectrum yet: BEST first, its results go in the row.");
    return;
  }
  ScanCtrl& sc = s.scanctrl;
  // Asked only while no name is held; a blank answer keeps it empty, so the next call asks again.
  if (sc.file.trimmed().empty()) {
    int nch = 0;
    dialogue::ask1s("Scan table file (rows are appended): ", "80A", sc.file, nch);
    if (sc.file.trimmed().empty()) {
      output::write_free(kTerminal, "No scan table named: no row written.");
      return;
    }
  }
  const std::string file(sc.file.trimmed());
  std::string error;
  if (!scan::append_row(file, scan_row(s), error)) {
    output::write_record(kTerminal, R"(" *** ", A, " ***")", error);
    output::write_free(kTerminal, "No row written; the next SCAN_ROW asks for the table again.");
    // Without this the next call would silently retry the same failing name.
    sc.file = "";
    return;
  }
  output::write_record(kTerminal, R"(" Row of run", I7, " appended to ", A)", s.xform.origin.run,
                       file);
}

}  // namespace zeltra::driver
