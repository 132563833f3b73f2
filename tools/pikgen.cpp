// pikgen: writes a synthetic muSR run as a PIK file (format 0x02010000) through the run-file
// library, from physical parameters, or with exact bin values taken from a text file.
//
// Each histogram (detector d) holds the positron counts
//   N(t) = N0 exp(-t/tau) [1 + sum_k A_k cos(2 pi nu_k t + phi_k + phi_d) exp(-lambda_k t)
//                                                          exp(-(gamma_mu sigmaB_k t)^2 / 2)] + B
// per bin (the last factor: a field Gaussian-distributed with width sigmaB_k about the line's),
// with t = 0 at the t0 bin and no muon decays before it, Poisson noise from a seed.
#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pik/pik_friendly.h"
#include "pik/pik_sections.h"

namespace {

using namespace zeltra::pik;

// Turns command-line options into one complete run file. parse fills Options, then main settles
// the defaults that depend on other options, such as phases, titles and bin ranges, which is
// possible only once the numbers of histograms and bins are final. The counts come as one vector
// per detector, either from simulate, which asks expected for the mean of each bin, or from
// read_bins_file. Writing follows a fixed order: open, run description, histogram group with its
// size, each histogram's header and data, scaler group, close. Errors end the program through fail
// with status 1.
constexpr double kGammaMuOver2Pi = 0.01355388;  // muon gyromagnetic ratio, MHz per gauss
constexpr double kMuonLifetime = 2.19703;       // microseconds

// Only a frequency is kept, not a field: B=250 is stored as 3.38847 MHz, so when a spec names both
// f and B the later one wins.
struct Signal {
  double asym = 0.25;
  double freq = 100 * kGammaMuOver2Pi;  // MHz
  double phase = 0;                     // degrees
  double lambda = 0.1;                  // 1/us
  double sigma = 0;                     // 1/us: 2 pi gamma_mu/2pi sigma_B of a Gaussian field
};

// Values of -1 and empty strings or lists mean "not given" and are filled in by main. A new option
// whose default depends on another needs such a mark too.
struct Options {
  std::string out;
  int run = 1;
  int expt = 1000;
  std::string title = "pikgen synthetic run: 100 G transverse field";
  std::string lab = "ZELTRA", area = "SIM", method = "TF-muSR", apparatus = "pikgen",
              insert = "none", sample = "simulated", orient = "", das = "pikgen",
              experimenter = "pikgen", temperature = "10.0", field_text;
  // Held in 64 bits, as begin + elapsed is compared with the unsigned 32-bit limit before it is
  // narrowed.
  long long time_begin = 1704067200;  // 2024-01-01 00:00:00 GMT
  int elapsed = 3600;
  int hists = 4;
  int bins = 8192;
  // Codes run up to 4294967295, beyond int. Code 20 is 2^4 x 48.828125 ps = 781.25 ps.
  long long bin_code = 20;  // 0.78125 ns
  int t0 = 200;
  long long t0_ps = -1;
  int good1 = -1, good2 = -1, bkgd1 = -1, bkgd2 = -1;
  int bytes_per_bin = 0;
  double n0 = 500;
  double background = 5;
  double tau = kMuonLifetime;
  std::vector<Signal> signals;
  std::vector<double> det_phase;
  std::vector<std::string> hist_titles;
  struct Scaler {
    std::string label;
    long long total, recent;
  };
  std::vector<Scaler> scalers;
  bool default_scalers = true;
  std::uint64_t seed = 1;
  bool noise = true;
  bool midpoint = false;
  std::string bins_file;
};

// The defaults quoted in this text are literals that repeat those of Options and main, so a change
// in either place must be made in both.
const char* const kHelp = R"(Usage: pikgen --out FILE [options]

Writes a synthetic muon-spin-rotation run as a PIK file (format 0x02010000): a run
description, a histogram group and a scaler group. Without options a default run is written:
four detectors in quadrature (phases 0, 90, 180, 270 degrees), 8192 bins of 0.78125 ns
(bin-width code 20), t0 at bin 200, one 100 G precession (1.355388 MHz), A = 0.25,
relaxation 0.1/us, N0 = 500, background 5 counts per bin, seed 1.

Counts. Detector d holds, per bin,
  N(t) = N0 exp(-t/tau) [1 + sum_k A_k cos(2 pi nu_k t + phi_k + phi_d) exp(-lambda_k t)
                                         exp(-(2 pi 0.01355388 sigmaB_k t)^2 / 2)] + B
with t in microseconds from time zero. The centre of bin i lies at t = (i - t0) x width (bins
counted from 1). The expected count of a bin is the integral of N(t) over the bin divided by
the bin width (the muon term starting at t = 0; --midpoint takes N at the bin centre instead),
and the count written is a Poisson variate of that mean (std::poisson_distribution driven by
std::mt19937_64 from --seed); --no-noise writes the mean rounded to the nearest integer.

Run description:
  --out FILE            output file (required)
  --run N               run number (default 1)
  --expt N              experiment number (default 1000)
  --title TEXT          run title
  --lab, --area, --method, --apparatus, --insert, --sample, --orient, --das,
  --experimenter TEXT   the other run-description texts
  --temperature TEXT    temperature text, kelvin (default "10.0")
  --field-text TEXT     field text, gauss (default: the field of the first signal)
  --time-begin S        start of the run, seconds since 1970-01-01 GMT (default 1704067200)
  --elapsed S           run duration in seconds (default 3600); the end is begin + elapsed

Histograms:
  --hists N             number of histograms (detectors) (default 4)
  --bins N              bins per histogram (default 8192)
  --bin-code C          bin-width code: 0..15 = 2^C x 78.125 ps, 16..28 = 2^(C-16) x
                        48.828125 ps, 29 and above = C femtoseconds (default 20 = 0.78125 ns)
  --t0 BIN              bin of time zero (default 200)
  --t0-ps PS            time zero in picoseconds (default t0 x bin width)
  --good FIRST,LAST     good-data bins (default t0+5 to the last bin)
  --bkgd FIRST,LAST     background bins before t0 (default 10 to t0-10)
  --bytes-per-bin W     0: packed (default); 1, 2, 4: fixed width (values must fit)
  --hist-title TEXT     title of the next histogram (repeat for each; default Forward, Up,
                        Backward, Down for four histograms, Forward, Backward for two,
                        "Hist k" otherwise)

Physics:
  --n0 N0               counts per bin at t = 0 from muon decays, per detector (default 500)
  --bg B                constant background, counts per bin (default 5)
  --tau US              muon lifetime in microseconds (default 2.19703)
  --signal SPEC         one precession signal (repeat for several); SPEC is a comma list of
                        A=asymmetry, f=frequency in MHz or B=field in gauss (gamma_mu/2pi =
                        0.01355388 MHz/G), phi=phase in degrees, lambda=relaxation rate in 1/us,
                        sigmaB=width in gauss of a Gaussian distribution of the field about B
                        (the Gaussian relaxation above; a vortex lattice's or nuclear dipoles'
                        spread) (e.g. --signal A=0.2,B=250,phi=0,lambda=0.5 or
                        --signal A=0.2,B=370,lambda=0,sigmaB=20). Default A=0.25,B=100,
                        phi=0,lambda=0.1,sigmaB=0. Unnamed keys keep these defaults.
  --det-phase LIST      detector phases in degrees, comma list, one per histogram (default
                        360 x (d-1)/n: quadrature for four, 0 and 180 for two)
                        With the four default phases, a complex spectrum in a rotating
                        frame (zeltra's SPEC_TYP 4) takes HIST_# 1,3,4,2 (Forward,
                        Backward, Down, Up): real + i imaginary then turns at nu - nu_rrf,
                        e.g. +0.5 MHz for 5 MHz in a 4.5 MHz frame. The order 1,3,2,4 turns
                        the other way, at -(nu + nu_rrf).
  --midpoint            counts from the rate at the bin centre, not its integral
  --no-noise            no Poisson noise: the expected counts, rounded
  --seed N              seed of the noise (default 1)

Exact bins:
  --bins-file FILE      take the bin values from a text file instead: one line per bin, one
                        column of unsigned integers per histogram ('#' starts a comment line);
                        the number of columns sets --hists and the number of lines --bins

Scalers:
  --scaler LABEL=TOTAL[/RECENT]
                        one scaler (repeat for several); default: Clock (elapsed seconds x
                        1000), Events (the sum of all bins), Muons (events x 1.25)
  --no-scalers          write an empty scaler group

  --help                this text
)";

// Being noreturn, it lets callers go on as if the tested condition held, without a return path of
// their own.
[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "pikgen: %s\n", msg.c_str());
  std::exit(1);
}

double to_double(const std::string& s, const char* what) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" leaves end off the terminator.
  // The empty string needs its own test because end is then at the terminator as well. The
  // isfinite test refuses inf, nan and values that overflow a double.
  if (s.empty() || *end != '\0' || !std::isfinite(v)) fail(std::string("bad number for ") + what + ": " + s);
  return v;
}

long long to_int(const std::string& s, const char* what) {
  char* end = nullptr;
  // strtoll clamps a number beyond 64 bits to the nearest limit, and the range checks in to_int_in
  // and to_int32 then refuse it.
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0') fail(std::string("bad integer for ") + what + ": " + s);
  return v;
}

// An option stored in a 32-bit field of the file: anything outside [lo, hi] is refused, never
// wrapped.
long long to_int_in(const std::string& s, const char* what, long long lo, long long hi) {
  const long long v = to_int(s, what);
  if (v < lo || v > hi)
    fail(std::string(what) + " must be " + std::to_string(lo) + ".." + std::to_string(hi) + ": " + s);
  return v;
}
int to_int32(const std::string& s, const char* what) {
  const long long v = to_int(s, what);
  // Tested before the cast: 4294967297 is refused here, where narrowing would turn it into 1.
  if (v < INT32_MIN || v > INT32_MAX) fail(std::string(what) + " does not fit a 32-bit integer: " + s);
  return static_cast<int>(v);
}

// An empty string gives no parts and a separator at the very end adds none, so "1,2," has two. An
// empty part in the middle is kept, and the number conversions then refuse it.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, sep)) parts.push_back(item);
  return parts;
}

void pair_of(const std::string& s, int& a, int& b, const char* what) {
  const auto p = split(s, ',');
  if (p.size() != 2) fail(std::string(what) + " wants FIRST,LAST");
  a = to_int32(p[0], what);
  b = to_int32(p[1], what);
}

// Items are applied from left to right onto a default Signal, so a repeated key takes its last
// value.
Signal parse_signal(const std::string& spec) {
  Signal s;
  for (const auto& kv : split(spec, ',')) {
    const auto eq = kv.find('=');
    if (eq == std::string::npos) fail("--signal wants KEY=VALUE items: " + kv);
    const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
    if (key == "A") {
      s.asym = to_double(value, "A");
    } else if (key == "f") {
      s.freq = to_double(value, "f");
    } else if (key == "B") {
      s.freq = to_double(value, "B") * kGammaMuOver2Pi;
    } else if (key == "phi") {
      s.phase = to_double(value, "phi");
    } else if (key == "lambda") {
      s.lambda = to_double(value, "lambda");
    } else if (key == "sigmaB") {
      const double width = to_double(value, "sigmaB");
      if (!(width >= 0)) fail("sigmaB wants a field width of 0 gauss or more: " + value);
      // Converts a field width into an angular rate, so that expected and gauss_bin can use
      // exp(-(sigma t)^2 / 2) directly: 20 gauss gives about 1.703 per microsecond.
      s.sigma = 2 * M_PI * kGammaMuOver2Pi * width;
    } else {
      fail("unknown --signal key: " + key);
    }
  }
  return s;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference and moves it past the value it returns, so a branch must call it
    // exactly once for each value it consumes.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (a == "--out") { o.out = value();
    } else if (a == "--run") { o.run = to_int32(value(), "--run");
    } else if (a == "--expt") { o.expt = to_int32(value(), "--expt");
    } else if (a == "--title") { o.title = value();
    } else if (a == "--lab") { o.lab = value();
    } else if (a == "--area") { o.area = value();
    } else if (a == "--method") { o.method = value();
    } else if (a == "--apparatus") { o.apparatus = value();
    } else if (a == "--insert") { o.insert = value();
    } else if (a == "--sample") { o.sample = value();
    } else if (a == "--orient") { o.orient = value();
    } else if (a == "--das") { o.das = value();
    } else if (a == "--experimenter") { o.experimenter = value();
    } else if (a == "--temperature") { o.temperature = value();
    } else if (a == "--field-text") { o.field_text = value();
    } else if (a == "--time-begin") { o.time_begin = to_int_in(value(), "--time-begin", 0, 4294967295LL);
    } else if (a == "--elapsed") { o.elapsed = to_int32(value(), "--elapsed");
    } else if (a == "--hists") { o.hists = to_int32(value(), "--hists");
    } else if (a == "--bins") { o.bins = to_int32(value(), "--bins");
    } else if (a == "--bin-code") { o.bin_code = to_int(value(), "--bin-code");
    } else if (a == "--t0") { o.t0 = to_int32(value(), "--t0");
    } else if (a == "--t0-ps") { o.t0_ps = to_int_in(value(), "--t0-ps", 0, INT32_MAX);
    } else if (a == "--good") { pair_of(value(), o.good1, o.good2, "--good");
    } else if (a == "--bkgd") { pair_of(value(), o.bkgd1, o.bkgd2, "--bkgd");
    } else if (a == "--bytes-per-bin") { o.bytes_per_bin = to_int32(value(), "--bytes-per-bin");
    } else if (a == "--hist-title") { o.hist_titles.push_back(value());
    } else if (a == "--n0") { o.n0 = to_double(value(), "--n0");
    } else if (a == "--bg") { o.background = to_double(value(), "--bg");
    } else if (a == "--tau") { o.tau = to_double(value(), "--tau");
    } else if (a == "--signal") { o.signals.push_back(parse_signal(value()));
    } else if (a == "--det-phase") {
      // Repeated --det-phase options append to one list, and main compares the total length with
      // the number of histograms.
      for (const auto& p : split(value(), ',')) o.det_phase.push_back(to_double(p, "--det-phase"));
    } else if (a == "--midpoint") { o.midpoint = true;
    } else if (a == "--no-noise") { o.noise = false;
    } else if (a == "--seed") { o.seed = static_cast<std::uint64_t>(to_int(value(), "--seed"));
    } else if (a == "--bins-file") { o.bins_file = value();
    } else if (a == "--scaler") {
      const std::string v = value();
      // The label ends at the first '='. "Clock=5000/20" gives total 5000 and recent 20, and
      // without the slash recent is 0.
      const auto eq = v.find('=');
      if (eq == std::string::npos) fail("--scaler wants LABEL=TOTAL[/RECENT]");
      const auto counts = split(v.substr(eq + 1), '/');
      if (counts.empty() || counts.size() > 2) fail("--scaler wants LABEL=TOTAL[/RECENT]");
      o.scalers.push_back({v.substr(0, eq), to_int_in(counts[0], "--scaler", 0, 4294967295LL),
                           counts.size() == 2 ? to_int_in(counts[1], "--scaler", 0, 4294967295LL) : 0});
      // A single --scaler replaces the whole default set and does not add to it.
      o.default_scalers = false;
    } else if (a == "--no-scalers") {
      // Order matters: this drops scalers named earlier on the command line, while a --scaler
      // after it is kept.
      o.scalers.clear();
      o.default_scalers = false;
    } else {
      fail("unknown option " + a + " (see --help)");
    }
  }
  if (o.out.empty()) fail("--out FILE is required (see --help)");
  return o;
}

// ===== Counts ================================================================================

// The integral of e^{z t - (sigma t)^2 / 2} over [a, b], by 8-point Gauss-Legendre.
std::complex<double> gauss_bin(std::complex<double> z, double sigma, double a, double b) {
  // Only the positive half of the nodes on [-1, 1] is stored. The rule is symmetric, so the loop
  // uses each node on both sides of mid with the same weight.
  static constexpr double kNode[4] = {0.1834346424956498, 0.5255324099163290,
                                      0.7966664774136267, 0.9602898564975363};
  // These four add up to 1, so all eight weights add up to 2. A constant integrand of 1 therefore
  // gives 2 x half = b - a, a quick check after any edit of the tables.
  static constexpr double kWeight[4] = {0.3626837833783620, 0.3137066458778873,
                                        0.2223810344533745, 0.1012285362903763};
  const double mid = 0.5 * (a + b), half = 0.5 * (b - a);
  std::complex<double> sum = 0;
  for (int i = 0; i < 4; ++i)
    for (double t : {mid - half * kNode[i], mid + half * kNode[i]})
      sum += kWeight[i] * std::exp(z * t - 0.5 * sigma * sigma * t * t);
  return sum * half;
}

// Expected counts of one bin spanning [a, b] microseconds, for detector phase phid (rad).
double expected(const Options& o, double a, double b, double phid) {
  // Taken before a is raised to 0 below, so a bin that straddles time zero is still averaged over
  // its full width. The bin at t0 spans -width/2 to +width/2 and so gets about half the muon
  // counts of a full bin.
  const double width = b - a;
  double muon = 0;
  if (o.midpoint) {
    const double t = 0.5 * (a + b);
    // The centre of bin t0 is exactly t = 0 and passes this test, so in midpoint mode that bin
    // gets the full rate, unlike the integral.
    if (t >= 0) {
      double osc = 1;
      for (const auto& s : o.signals)
        osc += s.asym * std::cos(2 * M_PI * s.freq * t + s.phase * M_PI / 180 + phid) *
               std::exp(-s.lambda * t - 0.5 * s.sigma * s.sigma * t * t);
      muon = o.n0 * std::exp(-t / o.tau) * osc;
    }
  } else if (b > 0) {
    a = std::max(a, 0.0);  // no decays before time zero
    // The integral of the bare decay exp(-t/tau) over the bin. Each signal adds its own
    // oscillating part to it below.
    double integral = o.tau * (std::exp(-a / o.tau) - std::exp(-b / o.tau));
    for (const auto& s : o.signals) {
      // A Re[ e^{i phi} \int e^{z t} dt ], z = -(1/tau + lambda) + i omega
      const std::complex<double> z(-(1 / o.tau + s.lambda), 2 * M_PI * s.freq);
      const std::complex<double> phase = std::polar(1.0, s.phase * M_PI / 180 + phid);
      // An exact comparison is enough: sigma is exactly 0 by default and for sigmaB=0, and the
      // closed form e^{zt}/z then applies.
      if (s.sigma == 0) {
        integral += s.asym * std::real(phase * (std::exp(z * b) - std::exp(z * a)) / z);
      } else {
        // With the Gaussian factor the integral has no elementary form: Gauss-Legendre with
        // eight nodes per bin, exact for smooth integrands to far below one count.
        integral += s.asym * std::real(phase * gauss_bin(z, s.sigma, a, b));
      }
    }
    muon = o.n0 * integral / width;
  }
  // Asymmetries that add up to more than 1, or a negative background, can push the rate below
  // zero, and a count cannot be negative.
  return std::max(0.0, muon + o.background);
}

// One generator runs through all detectors in turn, so a change in the first detector's bins or
// rates also changes the noise of those after it. The same seed and options repeat the same counts
// with the same standard library, since the standard leaves the algorithm of poisson_distribution
// open.
std::vector<std::vector<std::uint32_t>> simulate(const Options& o, double width_us) {
  std::mt19937_64 rng(o.seed);
  std::vector<std::vector<std::uint32_t>> hist(static_cast<std::size_t>(o.hists));
  for (int d = 0; d < o.hists; ++d) {
    const double phid = o.det_phase[static_cast<std::size_t>(d)] * M_PI / 180;
    auto& h = hist[static_cast<std::size_t>(d)];
    h.resize(static_cast<std::size_t>(o.bins));
    for (int i = 1; i <= o.bins; ++i) {
      // Bin t0 is centred on t = 0 and bin t0 + 1 lies one width later. Bins before t0 have
      // negative times and hold background only.
      const double centre = (i - o.t0) * width_us;
      const double mean = expected(o, centre - width_us / 2, centre + width_us / 2, phid);
      double v;
      if (!o.noise) {
        v = std::round(mean);
      } else if (mean <= 0) {
        // std::poisson_distribution requires a mean above 0, so an empty bin is set directly and
        // draws nothing from the generator.
        v = 0;
      } else {
        // Built anew for each bin because the mean changes, which also keeps any state of the
        // distribution from passing between bins.
        std::poisson_distribution<long long> poisson(mean);
        v = static_cast<double>(poisson(rng));
      }
      // Clamped first, because converting a double outside the range of uint32_t is undefined.
      h[static_cast<std::size_t>(i - 1)] =
          static_cast<std::uint32_t>(std::min(v, 4294967295.0));
    }
  }
  return hist;
}

// Turns the text table on its side: lines are bins and columns are histograms, so the result is
// indexed [histogram][bin] like that of simulate.
std::vector<std::vector<std::uint32_t>> read_bins_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot open bins file " + path);
  std::vector<std::vector<std::uint32_t>> cols;
  std::string line;
  int lineno = 0;
  std::size_t rows = 0;
  while (std::getline(in, line)) {
    ++lineno;
    const auto first = line.find_first_not_of(" \t\r");
    // Blank and comment lines add no bin, but lineno still counts them, so error messages give the
    // line as an editor shows it. A lone carriage return counts as blank.
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream ss(line);
    std::vector<std::uint32_t> row;
    std::string word;
    while (ss >> word) {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(word.c_str(), &end, 10);
      // strtoull accepts a minus sign and wraps the value, so "-18446744073709551615" would come
      // out as 1. Hence the test of the first character. Numbers beyond 64 bits come back as the
      // largest value and fail the 32-bit limit.
      if (*end != '\0' || word[0] == '-' || v > 0xFFFFFFFFULL)
        fail(path + ":" + std::to_string(lineno) + ": not an unsigned 32-bit count: " + word);
      row.push_back(static_cast<std::uint32_t>(v));
    }
    // The first data line fixes the number of columns. It holds at least one word, because blank
    // lines were skipped above.
    if (cols.empty()) cols.resize(row.size());
    if (row.size() != cols.size())
      fail(path + ":" + std::to_string(lineno) + ": every line needs " + std::to_string(cols.size()) + " columns");
    for (std::size_t c = 0; c < row.size(); ++c) cols[c].push_back(row[c]);
    ++rows;
  }
  if (cols.empty() || rows == 0) fail("no bins in " + path);
  return cols;
}

// The library's setters return 0 on failure. Every setter call goes through here, so a refused
// value stops the run and names the field.
void check(int ok, const char* what) {
  if (!ok) fail(std::string("could not set ") + what);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  std::vector<std::vector<std::uint32_t>> hist;
  // A bins file overrides --hists and --bins, and does so before the range checks so that they
  // cover its dimensions too.
  if (!o.bins_file.empty()) {
    hist = read_bins_file(o.bins_file);
    o.hists = static_cast<int>(hist.size());
    o.bins = static_cast<int>(hist[0].size());
  }
  if (o.hists < 1 || o.hists > 1000) fail("--hists must be 1..1000");
  if (o.bins < 1 || o.bins > 16777216) fail("--bins must be 1..16777216");
  // This range makes the later narrowing of bin_code to uint32_t lossless.
  if (o.bin_code < 0 || o.bin_code > 4294967295LL) fail("--bin-code must be 0..4294967295");
  if (o.bytes_per_bin != 0 && o.bytes_per_bin != 1 && o.bytes_per_bin != 2 && o.bytes_per_bin != 4)
    fail("--bytes-per-bin must be 0, 1, 2 or 4");
  if (!(o.tau > 0)) fail("--tau must be positive");
  // Needed with a bins file as well, since the default field text is computed from signals[0].
  if (o.signals.empty()) o.signals.push_back(Signal{});
  // Spreads the detectors evenly over a circle: four get 0, 90, 180 and 270 degrees, two get 0 and
  // 180.
  if (o.det_phase.empty())
    for (int d = 0; d < o.hists; ++d) o.det_phase.push_back(360.0 * d / o.hists);
  if (static_cast<int>(o.det_phase.size()) != o.hists)
    fail("--det-phase needs one phase per histogram");
  if (o.hist_titles.empty()) {
    if (o.hists == 4) {
      o.hist_titles = {"Forward", "Up", "Backward", "Down"};
    } else if (o.hists == 2) {
      o.hist_titles = {"Forward", "Backward"};
    }
  }
  // Fills up a list that is too short. The usual names apply only when no title was given, so one
  // title for four histograms leaves the rest as Hist 2, Hist 3 and Hist 4.
  for (int d = static_cast<int>(o.hist_titles.size()); d < o.hists; ++d)
    o.hist_titles.push_back("Hist " + std::to_string(d + 1));
  // Only the first bin of a pair is tested, and both ends are then replaced. For t0 = 200 and 8192
  // bins this gives 205..8192.
  if (o.good1 < 0) {
    o.good1 = o.t0 + 5;
    o.good2 = o.bins;
  }
  if (o.bkgd1 < 0) {
    // Keeps the range at bin 1 or later and never reversed when t0 is small: t0 = 200 gives
    // 10..190, t0 = 15 gives 5..5 and t0 = 5 gives 1..1.
    o.bkgd1 = std::min(10, std::max(1, o.t0 - 10));
    o.bkgd2 = std::max(o.bkgd1, o.t0 - 10);
  }
  const double width_s = PIK_secondsPerBinCode(static_cast<std::uint32_t>(o.bin_code));
  // t0_ps goes into the header only, as simulate places time zero by t0 alone. With the defaults,
  // 200 x 781.25 ps gives 156250.
  if (o.t0_ps < 0) {
    const double ps = std::round(o.t0 * width_s * 1e12);
    if (!(ps >= INT32_MIN && ps <= INT32_MAX)) fail("t0 in picoseconds does not fit 32 bits: give --t0-ps");
    o.t0_ps = static_cast<long long>(ps);
  }
  if (o.elapsed < 0 || o.time_begin + o.elapsed > 4294967295LL)
    fail("--elapsed must be 0 or more, and the end of the run no later than 4294967295 s");
  if (o.field_text.empty()) {
    char buf[32];
    // Turns the frequency back into gauss: 1.355388 MHz reads "100".
    std::snprintf(buf, sizeof buf, "%g", o.signals[0].freq / kGammaMuOver2Pi);
    o.field_text = buf;
  }
  // The code's width is in seconds, while rates, frequencies and times in the model are in
  // microseconds and MHz.
  if (o.bins_file.empty()) hist = simulate(o, width_s * 1e6);

  // Opened only after the options are checked and the counts made, so an error up to this point
  // creates no output file.
  const int h = PIK_openWrite(o.out.c_str(), PIK_HIST_RUN_FORMAT);
  if (h < 0) fail("cannot create " + o.out);
  check(PIK_setRunDesc(h, PIK_SEC_GEN_RUN_DESC), "the run description");
  check(PIK_setExptNumber(h, o.expt), "the experiment number");
  check(PIK_setRunNumber(h, o.run), "the run number");
  // The field takes an int, so times past 2147483647 are passed as the same 32 bits with a
  // negative sign. Readers must take them as unsigned.
  check(PIK_setTimeBegin(h, static_cast<int>(o.time_begin)), "the start time");
  check(PIK_setTimeEnd(h, static_cast<int>(o.time_begin + o.elapsed)), "the end time");
  check(PIK_setElapsedSec(h, o.elapsed), "the elapsed time");
  const struct {
    int (*set)(int, const char*);
    const std::string* text;
  } texts[] = {{PIK_setTitle, &o.title},         {PIK_setLab, &o.lab},
               {PIK_setArea, &o.area},           {PIK_setMethod, &o.method},
               {PIK_setApparatus, &o.apparatus}, {PIK_setInsert, &o.insert},
               {PIK_setSample, &o.sample},       {PIK_setOrient, &o.orient},
               {PIK_setDas, &o.das},             {PIK_setExperimenter, &o.experimenter},
               {PIK_setTemperature, &o.temperature}, {PIK_setField, &o.field_text}};
  for (const auto& t : texts) check(t.set(h, t.text->c_str()), "a run-description text");

  // Declares how many histograms the group has before the loop addresses them by number, 1 to
  // hists.
  check(PIK_setHists(h, PIK_HIST_GROUP, o.hists), "the histogram group");
  long long events_total = 0;
  for (int k = 1; k <= o.hists; ++k) {
    const auto& bins = hist[static_cast<std::size_t>(k - 1)];
    long long events = 0;
    for (std::uint32_t b : bins) events += b;
    events_total += events;
    check(PIK_setHistType(h, k, 1), "the histogram type");
    check(PIK_setHistNumBins(h, k, o.bins), "nBins");
    check(PIK_setHistBytesPerBin(h, k, o.bytes_per_bin), "bytesPerBin");
    check(PIK_setHistFsPerBin(h, k, static_cast<int>(static_cast<std::uint32_t>(o.bin_code))), "fsPerBin");
    check(PIK_setHistT0_Ps(h, k, static_cast<int>(o.t0_ps)), "t0_ps");
    check(PIK_setHistT0_Bin(h, k, o.t0), "t0_bin");
    check(PIK_setHistGoodBin1(h, k, o.good1), "goodBin1");
    check(PIK_setHistGoodBin2(h, k, o.good2), "goodBin2");
    check(PIK_setHistBkgd1(h, k, o.bkgd1), "bkgd1");
    check(PIK_setHistBkgd2(h, k, o.bkgd2), "bkgd2");
    // The header field is a signed 32-bit number, so larger sums stop at 2147483647. events_total
    // keeps the full sum for the scalers.
    check(PIK_setHistNumEvents(h, k, static_cast<int>(std::min<long long>(events, INT32_MAX))), "nEvents");
    check(PIK_setHistTitle(h, k, o.hist_titles[static_cast<std::size_t>(k - 1)].c_str()), "a histogram title");
    int ok;
    // Packed output (0) and 4 bytes both hand over the 32-bit counts as they are. Only the two
    // narrow widths need a converted copy.
    if (o.bytes_per_bin == 1 || o.bytes_per_bin == 2) {
      const std::uint32_t limit = o.bytes_per_bin == 1 ? 0xFF : 0xFFFF;
      std::vector<unsigned char> narrow(bins.size() * static_cast<std::size_t>(o.bytes_per_bin));
      for (std::size_t i = 0; i < bins.size(); ++i) {
        // Refused because a cast would drop the high bits without notice: 300 in one byte would be
        // stored as 44.
        if (bins[i] > limit)
          fail("histogram " + std::to_string(k) + " bin " + std::to_string(i + 1) + " holds " +
               std::to_string(bins[i]) + ", too many for " + std::to_string(o.bytes_per_bin) +
               " byte(s) per bin");
        if (o.bytes_per_bin == 1) {
          narrow[i] = static_cast<unsigned char>(bins[i]);
        } else {
          const auto v = static_cast<std::uint16_t>(bins[i]);
          std::memcpy(&narrow[2 * i], &v, 2);
        }
      }
      ok = PIK_setHistData(h, k, narrow.data());
    } else {
      ok = PIK_setHistData(h, k, bins.data());
    }
    check(ok, "the histogram data");
  }

  if (o.default_scalers) {
    // A scaler is a 32-bit counter: the defaults stop at its largest value.
    auto counter = [](long long v) { return std::min(v, 4294967295LL); };
    // 1.25 times the events in integer arithmetic, with the quarter rounded down: 1000001 events
    // give 1250001.
    const long long muons = events_total + events_total / 4;
    // The recent values are mean rates per second over the run, and a run of 0 seconds gets 0
    // instead of a division by zero. The Clock product is formed in 64 bits, because an int would
    // overflow beyond 2147483 seconds.
    o.scalers = {{"Clock", counter(1000LL * o.elapsed), 1000},
                 {"Events", counter(events_total), counter(o.elapsed > 0 ? events_total / o.elapsed : 0)},
                 {"Muons", counter(muons), counter(o.elapsed > 0 ? muons / o.elapsed : 0)}};
  }
  // Called for an empty list too, which is how --no-scalers still leaves a scaler group in the
  // file.
  check(PIK_setScalers(h, PIK_SCALER_GROUP, static_cast<int>(o.scalers.size())), "the scaler group");
  for (std::size_t i = 0; i < o.scalers.size(); ++i) {
    const int k = static_cast<int>(i + 1);
    // Totals up to 4294967295 keep their 32 bits in an int, and the largest is passed as -1.
    // pikdump casts them back to unsigned for printing.
    const int counts[2] = {static_cast<int>(static_cast<std::uint32_t>(o.scalers[i].total)),
                           static_cast<int>(static_cast<std::uint32_t>(o.scalers[i].recent))};
    check(PIK_setScalerLabel(h, k, o.scalers[i].label.c_str()), "a scaler label");
    check(PIK_setScalerCounts(h, k, counts), "scaler counts");
  }
  // The exit status is 0 only if closing succeeds as well, so the setters' success alone does not
  // count as a written file.
  if (!PIK_closeWrite(h)) fail("writing " + o.out + " failed");
  return 0;
}
