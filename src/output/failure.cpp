/*
 * Ends the process with a line on the error stream, except for the silent stop. Each exit path
 * closes the units itself and then calls std::exit, so control does not return to the caller.
 */
#include "output/failure.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "output/units.h"

namespace zeltra::output {

namespace {
void write_err(const std::string& line) {
  // Flushing stdout first keeps earlier output ahead of the error line when both streams share a
  // terminal.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void stop(std::string_view text) {
  unit_close_all();
  write_err("STOP " + std::string(text) + " statement executed\n");
  std::exit(0);
}

void stop_silent() {
  unit_close_all();
  std::exit(0);
}

void stop_failed(ExitStatus status, std::string_view why) {
  unit_close_all();
  // In the locale's charset, as every other line the program writes (a prompt's "µs", say).
  write_err(encode_text("zeltra: stopped: " + std::string(why) + "\n"));
  std::exit(static_cast<int>(status));
}

void io_fatal(std::string_view operation, std::string_view file, std::string_view error) {
  // Written before the units are closed, so the report is already out whatever happens during
  // closing.
  write_err("zeltra: input/output failure: " + std::string(operation) + " \"" +
            std::string(file) + "\": " + std::string(error) + "\n");
  unit_close_all();
  std::exit(static_cast<int>(ExitStatus::io_failure));
}

}  // namespace zeltra::output
