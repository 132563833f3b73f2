// The process-wide responses to signals, installed once at start.
//
//   SIGINT  (interrupt from the terminal)  at a terminal: marked (output/interrupt.h), and the
//                                          input layer brings the person back to a prompt with
//                                          the session kept; a second one before that, and any
//                                          in batch mode: "Interrupt" on the error stream, exit 1
//   SIGTERM (termination request)          "Killed", exit status 1
//   SIGFPE  (arithmetic trap)              "Floating Exception", then abort
//   SIGABRT (abort)                        "IOT Trap", then abort
//   SIGQUIT (quit from the terminal)       "Quit signal", then abort
//   SIGTRAP (trace trap)                   "Trace trap", then abort
//
// The handlers use only async-signal-safe calls (write, _exit, tcsetattr, sigaction, sigprocmask,
// raise): the signal may arrive in the middle of any library call, including the line editor's.
// They put the terminal back into the modes it had at start (echo, line mode). Output
// still in stdio buffers is not flushed; the menus flush the print file before every prompt,
// so what was reported is on disk when the user interrupts at a prompt.
#pragma once

namespace zeltra::driver {

void install_signal_handlers();

}  // namespace zeltra::driver
