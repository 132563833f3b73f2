// Result files: the peak DB file (after DB_PEAKS), the spectrum DB file with its noise figures
// (DB_FFT), the initial-guess file of the fitting program (GUESS) and the moments file (BEST).
#pragma once

namespace zeltra::driver {

// BEST's frequency moments of the spectrum (MHz, MHz^2, MHz^3; sigma and skewness in the
// angular units BEST reports).
struct FrequencyMoments {
  float mean = 0.0f;
  float m2 = 0.0f;
  float m3 = 0.0f;
  float sigma = 0.0f;
  float skewness = 0.0f;
};

// The peak DB file of the peak table just printed (unit 47).
void write_peak_db_file();
// The one-line moments file of the run (unit 48, closed after its line).
void write_moments_file(const FrequencyMoments& moments);

void see_db_fft();
void see_guess();

}  // namespace zeltra::driver
