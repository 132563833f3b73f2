// Run titles: the spectrum title `cspectctrl` composed from the run number, the run title and
// a short suffix naming the histograms and the spectrum type.
//
//   "  1234: Ag foil  [H 1: Back]"          kov_title1(1)
//   "  1234: Ag foil  [1 vs 2] ASY"         kov_title2(1, 2)
//   "  1234: Ag foil  (1,2,3,4) RRF"        kov_title4(1, 2, 3, 4)
//
// Columns 1-6 hold the run number, 7-8 ": ", then the run title; the suffix, whose own first
// character is a blank, follows one blank column after the run title. Only the first 100
// characters are kept, so a long run title pushes the suffix out. Reads runheader and histhdrs
// (runstore.h); owns only a work buffer.
#pragma once

namespace zeltra::spectrum {

void kov_title();                                 // run only
void kov_title1(int h);                           // one histogram
void kov_title2(int h1, int h2);                  // an asymmetry or ratio of two
void kov_title4(int h1, int h2, int h3, int h4);  // rotating-reference-frame spectra

}  // namespace zeltra::spectrum
