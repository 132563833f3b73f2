// Interrupts from the terminal (Ctrl-C) that the session survives.
//
// At a terminal, Ctrl-C stops what runs (a "\L" loop of a command file, a long listing) and
// brings the person back to a prompt with the session kept: the signal response only marks the
// interrupt here, the input layer answers it at the next line it reads (every command file is
// closed, the loop ends, the terminal asks), and the terminal shows nothing more until then. A
// second Ctrl-C before the first is answered ends the program as an interrupt always did, so a
// program that no longer reads its input can still be stopped. In batch mode (standard input
// not a terminal) every interrupt ends the program.
//
// State: two flags, set from the signal response (async-signal-safe) and read by the program.
#pragma once

namespace zeltra::output {

// Whether interrupts are taken instead of ending the program (set once at start: standard input
// is a terminal).
void take_interrupts(bool on);
// For the signal response: marks an interrupt and returns true when it is taken; false when the
// program is to end (interrupts not taken, or one is already waiting to be answered).
bool take_interrupt();
// An interrupt waits to be answered.
bool interrupt_pending();
// Answers it: true when one was waiting.
bool clear_interrupt();

}  // namespace zeltra::output
