/*
 * Exercises PtySession with two forked lambdas: one holds a short dialogue and returns a status,
 * the other pauses until a signal ends it.
 */
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace zeltra::testing {
namespace {

TEST(PtySessionTest, ChildSeesATerminalAndAnswersAreRead) {
  PtySession s([] {
    std::printf("tty=%d\nName? ", ::isatty(0) ? 1 : 0);
    // The prompt has no line end, so it could stay in the buffer without this flush.
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    std::printf("hello <%s>\n", line.c_str());
    return 3;
  });
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for("Name? "));
  EXPECT_NE(s.output().find("tty=1"), std::string::npos);
  s.send_line("muon");
  EXPECT_TRUE(s.wait_for("hello <muon>"));
  EXPECT_EQ(s.wait_exit(), 3);
}

TEST(PtySessionTest, TimeOutAndSignalsAreReported) {
  PtySession s([] {
    for (;;) ::pause();
    return 0;
  });
  EXPECT_FALSE(s.wait_for("never", 200));
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

}  // namespace
}  // namespace zeltra::testing
