// Writers of synthetic runs in the other facilities' formats, for the tests, the fuzz seeds and
// the benchmark: PSI-BIN from the format note's byte layout, muon NeXus v1 (HDF4) and v2 in
// both dialects (HDF5, or HDF4 on request) through the NeXus library.
//
// A run is made from physical parameters: every detector sees
//   N(t) = n0 e^(-t/tau) (1 + A cos(2 pi gamma B t + phase)) + background      (t >= 0)
// with t = (i - t0) dt at the centre of bin i (bins from 1), the first half of the detectors at
// phase 0 (forward), the second half at pi (backward); before t0 the counts rise linearly to
// n0 as a pulse does (pulsed) or hold the background (continuous). Poisson noise with a seed.
// Explicit counts per detector can replace the model.
//
// State: none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeltra::testing {

constexpr double kGammaMuMHzPerG = 0.01355388;  // muon gyromagnetic ratio / 2 pi, MHz/G

struct SynthRun {
  int detectors = 2;
  int bins = 2000;
  double bin_ns = 16.0;
  int t0 = 40;            // bin of t = 0, from 1
  int first_good = 50;    // from 1
  int last_good = 0;      // from 1; 0: the last bin
  double n0 = 2000.0;     // counts per bin at t = 0 in every detector
  double asymmetry = 0.2;
  double field_gauss = 100.0;
  double background = 0.0;
  bool pulse_before_t0 = false;  // counts before t0 rise to n0 (a pulsed source)
  bool noise = true;
  unsigned seed = 1;
  int periods = 1;               // NeXus v2: periods of counts (each made with its own seed)
  std::vector<double> dead_times_us;  // one per detector, or empty
  double good_frames = 0.0;
  std::vector<int> grouping;     // one per detector, or empty
  std::vector<std::vector<std::int32_t>> counts;  // explicit counts per detector, or empty
  int run_number = 4321;
  std::string title = "synthetic run";
  double temperature_k = 5.0;
  std::string temperature_units = "kelvin";
  std::string field_units = "gauss";
  std::string resolution_units;  // "" the dialect's usual unit
};

// The counts of detector d (0-based) of period p (0-based) as the writers store them.
std::vector<std::int32_t> synth_counts(const SynthRun& r, int d, int p = 0);

// PSI-BIN ("1N"): records of `record_bins` counts (0: 4096, at most the bins).
std::string psibin_bytes(const SynthRun& r, int record_bins = 0);
void write_psibin(const std::string& path, const SynthRun& r, int record_bins = 0);

enum class NexusLayout { kV1, kV2A, kV2B };
// True when the file was written.
bool write_nexus(const std::string& path, NexusLayout layout, const SynthRun& r, bool hdf4);

}  // namespace zeltra::testing
