// The NeXus library is loaded at the first NeXus run: where it does not load, DATA says why and
// loads nothing, and the same file loads once the library is there again.
#include <gtest/gtest.h>

#include <string>

#include "output/units.h"
#include "runfiles/nexus.h"
#include "spectrum/runstore.h"
#include "support/files.h"
#include "support/run_writers.h"

namespace zeltra::spectrum {
namespace {

TEST(NexusLibrary, WithoutItANexusRunIsRefusedWithTheReasonAndTheNextLoadWorks) {
  zeltra::testing::ScratchDir dir;
  zeltra::testing::SynthRun r;
  r.noise = false;
  const std::string path = dir.file("run.nxs");
  ASSERT_TRUE(zeltra::testing::write_nexus(path, zeltra::testing::NexusLayout::kV2A, r, false));
  std::string out;
  output::unit6_capture(&out);

  runfiles::use_nexus_library("libzeltra-no-such-nexus-library.so.1");
  EXPECT_EQ(getrun(path), -1);
  EXPECT_NE(out.find("*** getRun: " + path + " is not a usable muon NeXus (HDF5) run: the NeXus "
                     "library does not load: libzeltra-no-such-nexus-library.so.1"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" getRun: Failure opening file " + path + "\n"), std::string::npos) << out;

  runfiles::use_nexus_library("");
  out.clear();
  EXPECT_EQ(getrun(path), 0) << out;
  EXPECT_EQ(runheader.runNumber, r.run_number);
  output::unit6_capture(nullptr);
}

}  // namespace
}  // namespace zeltra::spectrum
