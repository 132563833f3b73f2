// By-reference wrappers of the run-file access API, for callers that pass every argument by
// address (the run loader, and Fortran-style code). Each wrapper is exported under three
// names that behave identically: fpik_gettitle, fpik_gettitle_ and fpik_gettitle__.
//
// Arguments: integers and doubles by address; a text is a character area followed by the
// address of its length. Texts going in: an area whose first four bytes are zero means no
// text; an area holding a zero byte is used up to it; otherwise the area is taken whole with
// trailing blanks removed. Texts coming out: at most length-1 characters, then blanks to the
// end of the area. Results are those of the PIK_ operations (1/0, or a handle / -1).
//
// State: none of its own; everything lives in the access API's handle table.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define FPIK_DECLARE(name, params) \
  int name params;                 \
  int name##_ params;              \
  int name##__ params;

// ----- opening and closing
FPIK_DECLARE(fpik_openread, (const char* name, const int* name_len, int* formatID))
FPIK_DECLARE(fpik_closeread, (const int* h))
FPIK_DECLARE(fpik_getfilecomplete, (const int* h, int* complete))
FPIK_DECLARE(fpik_openwrite, (const char* name, const int* name_len, const int* formatID))
FPIK_DECLARE(fpik_closewrite, (const int* h))

// ----- run description
FPIK_DECLARE(fpik_getrundesc, (const int* h, int* kind))
FPIK_DECLARE(fpik_setrundesc, (const int* h, const int* kind))
#define FPIK_DECLARE_INT(Name, lower, field)                  \
  FPIK_DECLARE(fpik_get##lower, (const int* h, int* value))   \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* value))
#define FPIK_DECLARE_TEXT(Name, lower, field)                           \
  FPIK_DECLARE(fpik_get##lower, (const int* h, char* area, const int* len)) \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const char* text, const int* len))

// ----- item k
#define FPIK_DECLARE_K_INT(Name, lower, field)                                \
  FPIK_DECLARE(fpik_get##lower, (const int* h, const int* k, int* value))     \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* k, const int* value))
#define FPIK_DECLARE_K_REAL(Name, lower, field)                               \
  FPIK_DECLARE(fpik_get##lower, (const int* h, const int* k, double* value))  \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* k, const double* value))
#define FPIK_DECLARE_K_TEXT(Name, lower, field)                                          \
  FPIK_DECLARE(fpik_get##lower, (const int* h, const int* k, char* area, const int* len)) \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* k, const char* text, const int* len))
#define FPIK_DECLARE_K_GET_INT(Name, lower, field) \
  FPIK_DECLARE(fpik_get##lower, (const int* h, const int* k, int* value))
#define FPIK_DECLARE_K_SET_INT(Name, lower, field) \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* k, const int* value))

// The field lists (the same as the access API's).
#define FPIK_RUN_INT_FIELDS(X) \
  X(ExptNumber, exptnumber, -) X(RunNumber, runnumber, -) X(ElapsedSec, elapsedsec, -) \
  X(TimeBegin, timebegin, -) X(TimeEnd, timeend, -)
#define FPIK_RUN_TEXT_FIELDS(X)                                                         \
  X(Title, title, -) X(Lab, lab, -) X(Area, area, -) X(Method, method, -)               \
  X(Apparatus, apparatus, -) X(Insert, insert, -) X(Sample, sample, -)                 \
  X(Orient, orient, -) X(Das, das, -) X(Experimenter, experimenter, -)                 \
  X(Temperature, temperature, -) X(Field, field, -) X(Subtitle, subtitle, -)           \
  X(Comment1, comment1, -) X(Comment2, comment2, -) X(Comment3, comment3, -)
#define FPIK_HIST_INT_FIELDS(X)                                                         \
  X(HistType, histtype, -) X(HistNumBytes, histnumbytes, -) X(HistNumBins, histnumbins, -) \
  X(HistBytesPerBin, histbytesperbin, -) X(HistFsPerBin, histfsperbin, -)              \
  X(HistT0_Ps, histt0_ps, -) X(HistT0_Bin, histt0_bin, -) X(HistGoodBin1, histgoodbin1, -) \
  X(HistGoodBin2, histgoodbin2, -) X(HistBkgd1, histbkgd1, -) X(HistBkgd2, histbkgd2, -) \
  X(HistNumEvents, histnumevents, -)
#define FPIK_INDVAR_REAL_FIELDS(X)                                                      \
  X(IndVarLow, indvarlow, -) X(IndVarHigh, indvarhigh, -) X(IndVarMean, indvarmean, -) \
  X(IndVarStddev, indvarstddev, -) X(IndVarSkewness, indvarskewness, -)
#define FPIK_K_TEXT_FIELDS(X)                                                           \
  X(HistTitle, histtitle, -) X(ScalerLabel, scalerlabel, -) X(IndVarName, indvarname, -) \
  X(IndVarDescription, indvardescription, -) X(IndVarUnits, indvarunits, -)            \
  X(CommentAuthor, commentauthor, -) X(CommentTitle, commenttitle, -)                  \
  X(CommentBody, commentbody, -)
#define FPIK_ARRAY_INT_SET_FIELDS(X) \
  X(IndVarNumData, indvarnumdata, -) X(IndVarElemSize, indvarelemsize, -)              \
  X(IndVarDataType, indvardatatype, -)
#define FPIK_K_INT_FIELDS(X) \
  X(CommentPrev, commentprev, -) X(CommentNext, commentnext, -) X(CommentTime, commenttime, -)

FPIK_RUN_INT_FIELDS(FPIK_DECLARE_INT)
FPIK_RUN_TEXT_FIELDS(FPIK_DECLARE_TEXT)
FPIK_HIST_INT_FIELDS(FPIK_DECLARE_K_INT)
FPIK_INDVAR_REAL_FIELDS(FPIK_DECLARE_K_REAL)
FPIK_K_TEXT_FIELDS(FPIK_DECLARE_K_TEXT)
FPIK_ARRAY_INT_SET_FIELDS(FPIK_DECLARE_K_INT)
FPIK_DECLARE_K_GET_INT(IndVarHasTime, indvarhastime, -)
FPIK_K_INT_FIELDS(FPIK_DECLARE_K_INT)

// ----- groups: type and count
FPIK_DECLARE(fpik_gethists, (const int* h, int* groupType, int* count))
FPIK_DECLARE(fpik_sethists, (const int* h, const int* groupType, const int* n))
FPIK_DECLARE(fpik_getscalers, (const int* h, int* groupType, int* count))
FPIK_DECLARE(fpik_setscalers, (const int* h, const int* groupType, const int* n))
FPIK_DECLARE(fpik_getindvars, (const int* h, int* groupType, int* count))
FPIK_DECLARE(fpik_setindvars, (const int* h, const int* groupType, const int* n))
FPIK_DECLARE(fpik_getcomments, (const int* h, int* groupType, int* count))
FPIK_DECLARE(fpik_setcomments, (const int* h, const int* groupType, const int* n))

// ----- data areas
FPIK_DECLARE(fpik_gethistdata, (const int* h, const int* k, void* bins))
FPIK_DECLARE(fpik_sethistdata, (const int* h, const int* k, const void* bins))
FPIK_DECLARE(fpik_gethistbinsstored, (const int* h, const int* k, int* bins))
FPIK_DECLARE(fpik_gethistsecondsperbin, (const int* h, const int* k, double* seconds))
FPIK_DECLARE(fpik_sethistsecondsperbin, (const int* h, const int* k, const double* seconds))
FPIK_DECLARE(fpik_gethisttimedata, (const int* h, const int* k, void* area))
FPIK_DECLARE(fpik_sethisttimedata, (const int* h, const int* k, const void* area))
FPIK_DECLARE(fpik_getscalercounts, (const int* h, const int* k, int counts[2]))
FPIK_DECLARE(fpik_setscalercounts, (const int* h, const int* k, const int counts[2]))
FPIK_DECLARE(fpik_getindvardata, (const int* h, const int* k, void* elements))
FPIK_DECLARE(fpik_setindvardata, (const int* h, const int* k, const void* elements))
FPIK_DECLARE(fpik_getindvartimedata, (const int* h, const int* k, void* times))
FPIK_DECLARE(fpik_setindvartimedata, (const int* h, const int* k, const void* times))

// ----- packing: (bins, input width, input, output width, output); unpacking also takes the
// number of input bytes present, which it never reads beyond.
FPIK_DECLARE(fpik_pack, (const int* n, const int* in_width, const void* in, const int* out_width,
                         void* out))
FPIK_DECLARE(fpik_unpack, (const int* n, const int* in_width, const void* in,
                           const int* out_width, void* out, const int* in_bytes))

#ifdef __cplusplus
}
#endif
