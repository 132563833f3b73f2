/*
 * Checks one I5 record: right-justified in five columns, newline at the end.
 */
#include "ask_lib/record.h"

#include <gtest/gtest.h>

namespace zeltra::ask {
namespace {
TEST(Record, Smoke) { EXPECT_EQ(fmt_record("(I5)", 3), "    3\n"); }
}  // namespace
}  // namespace zeltra::ask
