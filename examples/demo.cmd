! The demonstration session of `make demo`: the bundled run sample.pik analysed with the SEE
! commands that report and write files, then the field scan of scan.cmd in the 3-D view.
!
! Run it in batch mode in a directory holding sample.pik, scan.cmd and the scan's four runs
! (scripts/demo.sh puts them there, the runs made by the pikgen commands at the top of
! scan.cmd):   zeltra < demo.cmd
! DB_PEAKS and DB_FFT read their file names from standard input itself, which in batch mode is
! this file; with "@demo.cmd" typed at a prompt they are asked at the terminal instead.
!
! It leaves FFT.PRT (reports, peak tables, the print-plot), 1.aff (the moments of BEST, run 1),
! 1.i (GUESS), sample-peaks.db (DB_PEAKS), sample-fft.db (DB_FFT), the pictures
! sample-amplitude.png and sample-real.png (PLOT) and scan.png (the 3-D waterfall).
!
! ---- the sample run: asymmetry of the forward and backward histograms in 10 ns bins
DATA
N
sample.pik
SPEC_TYP 2
HIST_# 1,3
TIMES 0.01,6.2,10

! ---- the transform of 0.05 to 6 us with the strong window, without the time plot
TIME_RNG 0.05,6
APODIZE
STRONG
FFT(GO)
N
! ---- the peak table; the best peak within 0.5 MHz of the strongest bin (the calculator
! ---- variable PKFRQ), its field and the moments of the line, also written to 1.aff
ALL
BEST pkfrq-0.5,pkfrq+0.5

N
! ---- the amplitude spectrum from 0 to 5 MHz to sample-amplitude.png, on the whole page,
! ---- with letters of 0.2 inches (this setting stays for the later pictures)
PLOT
AMPLITUD

0,5
CHARSIZE 0.2
HARDCOPY
sample-amplitude.png/png
EXIT
! ---- the fit's initial guesses in 1.i, the name offered for run 1: one signal, from the
! ---- strongest peak, with its width as the relaxation rate offered
GUESS

1
1

! ---- zeroth-order phase correction over the range offered (the strongest peak, two widths
! ---- each side), no first-order one; the real part then holds the line: sample-real.png
PHASCOR
Y

N
PLOT
REAL

HARDCOPY
sample-real.png/png
EXIT
! ---- the peak table in frequency order, also written to sample-peaks.db; the spectrum over
! ---- the plotted interval, with the noise outside it, to sample-fft.db
DB_PEAKS
16
sample-peaks.db
DB_FFT
sample-fft.db
! ---- the print-plot around the strongest peak, into FFT.PRT
PR_PLOT -1
! ---- the field scan: back to the FFT menu and the commands of scan.cmd, which keep the time
! ---- range, the window and the picture settings above; its last EXIT ends the session
DATA
@scan.cmd
