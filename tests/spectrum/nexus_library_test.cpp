// The NeXus library is loaded at the first NeXus run: where it does not load, DATA says why and
// loads nothing, and the same file loads once the library is there again.
#include <gtest/gtest.h>

#include <string>

#include "runfiles/nexus.h"
#include "spectrum/runstore.h"
#include "support/files.h"
#include "support/run_writers.h"
#include "support/terminal_fixture.h"

namespace zeltra::spectrum {
namespace {

class NexusLibrary : public zeltra::testing::TerminalFixture {
 protected:
  // Whatever a test did, the next one takes the library the program was built with.
  void TearDown() override {
    runfiles::use_nexus_library("");
    TerminalFixture::TearDown();
  }
};

TEST_F(NexusLibrary, WithoutItANexusRunIsRefusedWithTheReasonAndTheNextLoadWorks) {
  zeltra::testing::ScratchDir dir;
  zeltra::testing::SynthRun r;
  r.noise = false;
  const std::string path = dir.file("run.nxs");
  ASSERT_TRUE(zeltra::testing::write_nexus(path, zeltra::testing::NexusLayout::kV2A, r, false));

  runfiles::use_nexus_library("libzeltra-no-such-nexus-library.so.1");
  EXPECT_EQ(getrun(path), -1);
  EXPECT_TRUE(shown("*** getRun: " + path + " is not a usable muon NeXus (HDF5) run: the NeXus "
                    "library does not load: libzeltra-no-such-nexus-library.so.1"))
      << out_;
  EXPECT_TRUE(shown(" getRun: Failure opening file " + path + "\n")) << out_;

  runfiles::use_nexus_library("");
  take_out();
  EXPECT_EQ(getrun(path), 0) << out_;
  EXPECT_EQ(runheader.runNumber, r.run_number);
}

}  // namespace
}  // namespace zeltra::spectrum
