// A fixture that fills the run store directly (no file); the terminal captured and answers fed
// interactively (support/dialogue_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"
#include "support/dialogue_fixture.h"

namespace zeltra::spectrum::testing {

// Bin-width code of a width in femtoseconds (codes from 28 on count femtoseconds).
constexpr std::int32_t kCode10ns = 10000000;  // 0.01 µs

struct HistSpec {
  int nbins = 1000;
  std::int32_t code = kCode10ns;
  int t0 = 100;
  int good1 = 101, good2 = 1000;
  int bkgd1 = 10, bkgd2 = 90;
};

class StoreTest : public zeltra::testing::DialogueFixture {
 protected:
  void SetUp() override {
    DialogueFixture::SetUp();
    runheader = RunHeader{};
    histhdrs = HistHdrs{};
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    cspectctrl = CSpectCtrl{};
  }
  // Histogram h gets the header values and counts(i) in bin i.
  void set_hist(int h, const HistSpec& s, const std::function<std::int32_t(int)>& counts) {
    runheader.nHists = std::max(runheader.nHists, h);
    const int hi = h - 1;
    histhdrs.nbins[hi] = s.nbins;
    histhdrs.fsperbin[hi] = s.code;
    histhdrs.t0_bin[hi] = s.t0;
    histhdrs.goodbin1[hi] = s.good1;
    histhdrs.goodbin2[hi] = s.good2;
    histhdrs.bkgd1[hi] = s.bkgd1;
    histhdrs.bkgd2[hi] = s.bkgd2;
    const int n = std::min(s.nbins, kMaxBins);
    for (int i = 1; i <= n; ++i) histograms.ih(i, h) = counts(i);
  }
  int build() {
    out_.clear();
    int status = 1;
    makespect(status);
    return status;
  }
  float val(int i) const { return data1.bin_in[i - 1]; }
  float err(int i) const { return data2.err_in[i - 1]; }
};

}  // namespace zeltra::spectrum::testing
