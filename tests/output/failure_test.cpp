// Ending the program: stops and unhandled input/output failures, run in child processes.
#include "output/failure.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "output/units.h"
#include "support/files.h"

namespace zeltra::output {
namespace {

struct Ending {
  const char* what;
  std::function<void()> run;
  int status;
  const char* stderr_pattern;  // the whole error stream
};

TEST(FailureDeathTest, EndsWithItsStatusAndMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const zeltra::testing::ScratchDir dir;
  const std::string full = dir.file("failure_test_full.txt");
  const Ending endings[] = {
      {"stop with a text", [] { stop("x"); }, 0, "^STOP x statement executed\n$"},
      {"stop with a longer text", [] { stop("Batch job ended"); }, 0,
       "^STOP Batch job ended statement executed\n$"},
      {"silent stop", [] { stop_silent(); }, 0, "^$"},
      {"input/output failure", [] { io_fatal("write", "FFT.PRT", "No space left on device"); }, 2,
       "write.*\"FFT\\.PRT\".*No space left on device\n$"},
      // The failures the unit table reports this way.
      {"write on a closed unit", [] { unit_write(17, "lost"); }, 2, "write.*unit 17.*not open"},
      {"write the system refuses",
       [&full] {
         // A file size limit stands in for a full disk.
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{1000, 1000};
         setrlimit(RLIMIT_FSIZE, &limit);
         if (!unit_open(3, full, "UNKNOWN")) std::exit(99);
         const std::string record(100, 'x');
         for (int k = 0; k < 1000; ++k) unit_write(3, record);  // beyond any stream buffer
         unit_close(3);
       },
       2, "write.*failure_test_full\\.txt.*File too large"},
  };
  for (const Ending& e : endings) {
    EXPECT_EXIT(e.run(), ::testing::ExitedWithCode(e.status), e.stderr_pattern) << e.what;
  }
}

}  // namespace
}  // namespace zeltra::output
