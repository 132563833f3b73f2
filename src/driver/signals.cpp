#include "driver/signals.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "output/interrupt.h"

namespace zeltra::driver {

namespace {

// The terminal modes at start. The line editor switches the terminal to its own mode while it
// reads; a signal it does not handle itself would otherwise leave the user's shell without echo.
struct termios saved_terminal;
volatile sig_atomic_t have_saved_terminal = 0;

void restore_terminal() {
  if (have_saved_terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

void write_message(const char* text) {
  const std::size_t n = std::strlen(text);  // strlen is async-signal-safe
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(STDERR_FILENO, text + done, n - done);
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

void exit_handler(int sig) {
  // At the terminal Ctrl-C brings the person back to a prompt with the session kept
  // (output/interrupt.h); a second one before that ends the program as below.
  if (sig == SIGINT && output::take_interrupt()) return;
  restore_terminal();
  write_message(sig == SIGINT ? "Interrupt\n" : "Killed\n");
  ::_exit(1);
}

// Ends the process by SIGABRT with its default action, so that the parent sees an abort and a
// core dump is written where the system allows it.
[[noreturn]] void abort_now() {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGABRT, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGABRT);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // blocked while its own handler runs
  ::raise(SIGABRT);
  ::_exit(134);  // not reached
}

void abort_handler(int sig) {
  restore_terminal();
  switch (sig) {
    case SIGFPE:
      write_message("Floating Exception\n");
      break;
    case SIGABRT:
      write_message("IOT Trap\n");
      break;
    case SIGQUIT:
      write_message("Quit signal\n");
      break;
    default:
      write_message("Trace trap\n");
      break;
  }
  abort_now();
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_signal_handlers() {
  output::take_interrupts(::isatty(STDIN_FILENO) != 0);
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    have_saved_terminal = 1;
  }
  install(SIGINT, exit_handler);
  install(SIGTERM, exit_handler);
  install(SIGFPE, abort_handler);
  install(SIGABRT, abort_handler);
  install(SIGQUIT, abort_handler);
  install(SIGTRAP, abort_handler);
}

}  // namespace zeltra::driver
