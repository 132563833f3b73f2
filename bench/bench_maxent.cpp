// The maximum-entropy spectrum against the transform of FFT(GO), on the same time spectrum.
//
// The spectrum: the largest of the MaxEnt physics tests, the forward-backward asymmetry of a
// pikgen run (two detectors, 10 ns bins, 1095 points after time zero, one 0.2 line at 5 MHz,
// N0 = 20000, seed 3), built by the spectrum builder as the program builds it.
//
//   maxent     maxent() on 1024 frequencies from 3 to 7 MHz at the default level, the phase
//              and a baseline fitted with f, to convergence (as the MAXENT command runs it)
//   reference  one transform as FFT(GO) makes it with its default 2048 frequency bins: the
//              points copied into the kernel's arrays, zero-filled to 4096 and transformed by cft
//
// The two are run alternately (one reconstruction, then 50 transforms) until the
// reconstruction has run at least 7 times and for about two seconds in all; the figure is the
// ratio of their medians: how many FFT(GO) transforms one reconstruction costs.
//
// One line:
//   maxent points=<N> freqs=<n> fft_ratio=<maxent / reference> iterations=<taken>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "maxent/maxent.h"
#include "numeric/cft.h"
#include "output/text.h"
#include "output/units.h"
#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"

namespace {

using zeltra::bench::Clock;
using zeltra::bench::fail;
using zeltra::bench::median;
using zeltra::bench::seconds_since;
constexpr int kFftLength = 4096;

}  // namespace

int main() {
  using namespace zeltra;
  char dir_template[] = "/tmp/bench_maxent.XXXXXX";
  if (!::mkdtemp(dir_template)) fail("cannot make a scratch directory");
  const std::string dir = dir_template;
  const std::string path = dir + "/run.pik";
  const std::string cmd = std::string(PIKGEN_PATH) + " --out '" + path +
                          "' --bin-code 10000000 --bins 1200 --t0 100 --bg 5 --n0 20000"
                          " --hists 2 --det-phase 0,180 --seed 3"
                          " --signal A=0.2,f=5,phi=0,lambda=0";
  if (std::system(cmd.c_str()) != 0) fail("pikgen failed: " + cmd);
  std::string said;  // the builder's report on the terminal, kept off the bench's line
  output::unit6_capture(&said);
  if (spectrum::getrun(Text<80>(path)) != 0) fail("cannot load " + path);
  spectrum::ispectctrl.spectype() = 2;
  spectrum::ispectctrl.jhist(1) = 1;
  spectrum::ispectctrl.jhist(2) = 2;
  int status = 1;
  spectrum::makespect(status);
  output::unit6_capture(nullptr);
  if (status != 0) fail("the spectrum builder failed: " + said);
  std::filesystem::remove_all(dir);
  const int npts = spectrum::ispectctrl.npack;
  const std::vector<float> y(spectrum::data1.bin_in, spectrum::data1.bin_in + npts);
  const std::vector<float> err(spectrum::data2.err_in, spectrum::data2.err_in + npts);

  maxent::Group g;
  g.t0 = spectrum::rspectctrl.tfirst();
  g.dt = spectrum::rspectctrl.tbin();
  g.re = y;
  g.err_re = err;
  maxent::Settings set;
  set.f1 = 3;
  set.f2 = 7;
  set.n = 1024;
  set.level = maxent::default_level({&g, 1}, set.n);
  set.fit_phase = true;  // as MAXENT runs it: the phase and a baseline fitted with f
  set.fit_baseline = true;

  std::vector<float> re(kFftLength), im(kFftLength);
  auto transform = [&] {
    std::fill(re.begin(), re.end(), 0.0F);
    std::fill(im.begin(), im.end(), 0.0F);
    std::copy(y.begin(), y.end(), re.begin());
    int isn = 1;
    numeric::cft(re.data(), im.data(), kFftLength, kFftLength, kFftLength, isn);
  };

  std::vector<double> t_maxent, t_fft;
  double total = 0;
  int iterations = 0;
  volatile float sink = 0;
  while (total < 2.0 || t_maxent.size() < 7) {
    auto t0 = Clock::now();
    const maxent::Result r = maxent::maxent({&g, 1}, set);
    t_maxent.push_back(seconds_since(t0));
    if (r.status != maxent::Status::ok || !r.converged) fail("the reconstruction did not converge");
    iterations = r.iterations;
    sink = sink + r.f[set.n / 2];
    total += t_maxent.back();
    for (int i = 0; i < 50; ++i) {
      t0 = Clock::now();
      transform();
      t_fft.push_back(seconds_since(t0));
      sink = sink + re[1];
      total += t_fft.back();
    }
  }
  const double ratio = median(t_maxent) / median(t_fft);
  std::printf("maxent points=%d freqs=%d fft_ratio=%.1f iterations=%d\n", npts, set.n, ratio,
              iterations);
  return 0;
}
