#include "driver/result_files.h"

#include "driver/state.h"

namespace zeltra::driver {

void write_peak_db_file() {}
void write_moments_file(const FrequencyMoments&) {}

void see_db_fft() {}
void see_guess() {}

}  // namespace zeltra::driver
