/*
 * Holds at most one unanswered interrupt, marked by take_interrupt and reset by clear_interrupt.
 */
#include "output/interrupt.h"

#include <csignal>

namespace zeltra::output {

namespace {
// Volatile sig_atomic_t makes each access a single, real load or store, even inside a signal
// handler.
volatile std::sig_atomic_t taken = 0;
volatile std::sig_atomic_t pending = 0;
}  // namespace

void take_interrupts(bool on) { taken = on ? 1 : 0; }

bool take_interrupt() {
  if (taken == 0 || pending != 0) return false;
  pending = 1;
  return true;
}

bool interrupt_pending() { return pending != 0; }

bool clear_interrupt() {
  const bool was = pending != 0;
  pending = 0;
  return was;
}

}  // namespace zeltra::output
