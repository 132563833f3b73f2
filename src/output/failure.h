// Ending the program: stops and fatal input/output failures.
//
// A stop closes every open unit first, so FFT.PRT and the result files keep what was written.
#pragma once

#include <string_view>

namespace zeltra::output {

// Writes "STOP <text> statement executed" on the error stream and ends with status 0.
[[noreturn]] void stop(std::string_view text);
// Ends with status 0 and no message.
[[noreturn]] void stop_silent();
// An input/output failure nothing handles: names the operation, the file and the error on the
// error stream and ends with status 2.
[[noreturn]] void io_fatal(std::string_view operation, std::string_view file,
                           std::string_view error);

}  // namespace zeltra::output
