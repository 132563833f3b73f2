! A field scan in the 3-D view: four runs at 100, 200, 300 and 400 G, each transformed and
! stacked at its field as its "Y" value, the stack drawn to scan.png.
!
! The runs are made by pikgen first (in the directory where zeltra is started):
!   pikgen --out scan1.pik --run 3001 --title "Field scan: 100 G" --signal B=100 --seed 1
!   pikgen --out scan2.pik --run 3002 --title "Field scan: 200 G" --signal B=200 --seed 2
!   pikgen --out scan3.pik --run 3003 --title "Field scan: 300 G" --signal B=300 --seed 3
!   pikgen --out scan4.pik --run 3004 --title "Field scan: 400 G" --signal B=400 --seed 4
! Then:  zeltra < scan.cmd   (or type @scan.cmd at the "FFT: " prompt).
!
! Each run: DATA (a run file, not a DB table), the spectrum (asymmetry of the forward and
! backward histograms, 10 ns bins from 0.01 to 6.2 us; the second and later runs keep these
! parameters, so an empty line builds them), FFT(GO) without the time plot, 3DPLOT with the
! run's field, PLOT AMPLITUD (no truncation; 0 to 8 MHz, kept for the later runs), and DOPLOT
! left with EXIT. The last PLOT sends the picture of the whole stack to a PNG file instead.
!
! ---- run 1: 100 G
DATA
N
scan1.pik
SPEC_TYP 2
HIST_# 1,3
TIMES 0.01,6.2,10

FFT(GO)
N
3DPLOT
100
PLOT
AMPLITUD

0,8
EXIT
! ---- run 2: 200 G
DATA
DATA
N
scan2.pik

FFT(GO)
N
3DPLOT
200
PLOT
AMPLITUD


EXIT
! ---- run 3: 300 G
DATA
DATA
N
scan3.pik

FFT(GO)
N
3DPLOT
300
PLOT
AMPLITUD


EXIT
! ---- run 4: 400 G, and the stack of all four to scan.png
DATA
DATA
N
scan4.pik

FFT(GO)
N
3DPLOT
400
PLOT
AMPLITUD


HARDCOPY
scan.png/png
EXIT
EXIT
