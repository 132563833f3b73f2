// Run files for the tests: made by the built pikgen, or, for files pikgen does not write (other
// formats, a missing histogram group), through the run-file library's writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pik/pik_friendly.h"
#include "pik/pik_sections.h"
#include "support/files.h"

namespace zeltra::spectrum::testing {

// The folder for the files of one test: its scratch directory (tests/support/files.h), kept
// short so that the names of its runs read well in the messages compared whole.
inline std::string run_folder(const zeltra::testing::ScratchDir& scratch) {
  EXPECT_LT(scratch.path().size(), 60u) << "a short scratch folder";
  return scratch.path();
}

// Runs pikgen with the options; the file is `path`.
inline void pikgen(const std::string& path, const std::string& options) {
  const std::string cmd = std::string(PIKGEN_PATH) + " --out '" + path + "' " + options;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A small file written through the library: `format` as the file format, a run description,
// a scaler group of type `scaler_group` when `with_scalers`, and when `with_hists` two
// histograms of 3 bins (5, 0, 65536 and 1, 2, 3).
inline void write_run(const std::string& path, int format, bool with_hists, bool with_scalers,
                      int scaler_group = zeltra::pik::PIK_SCALER_GROUP) {
  using namespace zeltra::pik;
  const int h = PIK_openWrite(path.c_str(), format);
  ASSERT_GE(h, 0);
  PIK_setRunDesc(h, PIK_SEC_GEN_RUN_DESC);
  PIK_setRunNumber(h, 77);
  PIK_setTitle(h, "written by the test");
  for (auto set : {PIK_setLab, PIK_setArea, PIK_setMethod, PIK_setApparatus, PIK_setInsert,
                   PIK_setSample, PIK_setOrient, PIK_setDas, PIK_setExperimenter,
                   PIK_setTemperature, PIK_setField})
    set(h, "x");
  if (with_scalers) {
    PIK_setScalers(h, scaler_group, 1);
    PIK_setScalerLabel(h, 1, "Clock");
    const int counts[2] = {10, 1};
    PIK_setScalerCounts(h, 1, counts);
  }
  if (with_hists) {
    PIK_setHists(h, PIK_HIST_GROUP, 2);
    const std::uint32_t bins[2][3] = {{5, 0, 65536}, {1, 2, 3}};
    for (int k = 1; k <= 2; ++k) {
      PIK_setHistNumBins(h, k, 3);
      PIK_setHistBytesPerBin(h, k, 0);
      PIK_setHistTitle(h, k, "H");
      PIK_setHistData(h, k, bins[k - 1]);
    }
  }
  ASSERT_EQ(PIK_closeWrite(h), 1);
}

}  // namespace zeltra::spectrum::testing
