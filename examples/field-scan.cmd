! The analysis of one run of a field scan, for zeltra-scan: {run} stands for the run file and
! {scan} for the scan table; zeltra-scan runs this file once per run, each run in a batch
! session of its own, and collects the rows into one table sorted by run.
!
! With the runs of scan.cmd (the pikgen commands at its top), from a new directory:
!   zeltra-scan -c field-scan.cmd -o scan.txt -j 4 scan1.pik scan2.pik scan3.pik scan4.pik
!   zeltra-scan --plot B scan.txt
!
! Each run: the asymmetry of the forward and backward histograms in 10 ns bins from 0.01 to
! 6.2 us, the transform without the time plot, BEST over 0 to 12 MHz (fields up to 885 G)
! with the default moment threshold and no muonium, and the row of the scan table.
DATA
N
{run}
SPEC_TYP 2
HIST_# 1,3
TIMES 0.01,6.2,10

FFT(GO)
N
BEST 0,12

N
SCAN_ROW
{scan}
EXIT
