// The fields of a run file that the access API reads and sets one by one, as lists for the
// preprocessor: X(Name, lowercase name, field) names the operation (PIK_getName, PIK_setName),
// its by-reference wrapper (fpik_getname, fpik_setname) and the section field it reaches. The
// access API (pik_friendly.h), its wrappers (fpik_friendly.h) and the run loader
// (spectrum/runstore.h) all take the fields from here, so each is named once.
//
// State: none; preprocessor lists only, usable from C.
#pragma once


#define PIK_RUN_INT_FIELDS(X)             \
  X(ExptNumber, exptnumber, exptNumber)   \
  X(RunNumber, runnumber, runNumber)      \
  X(ElapsedSec, elapsedsec, elapsedSec)   \
  X(TimeBegin, timebegin, timeBegin)      \
  X(TimeEnd, timeend, timeEnd)

#define PIK_RUN_TEXT_FIELDS(X)            \
  X(Title, title, title)                  \
  X(Lab, lab, lab)                        \
  X(Area, area, area)                     \
  X(Method, method, method)               \
  X(Apparatus, apparatus, apparatus)      \
  X(Insert, insert, insert)               \
  X(Sample, sample, sample)               \
  X(Orient, orient, orient)               \
  X(Das, das, das)                        \
  X(Experimenter, experimenter, experimenter)

#define PIK_GEN_TEXT_FIELDS(X)            \
  X(Temperature, temperature, temperature) \
  X(Field, field, field)

#define PIK_TI_TEXT_FIELDS(X)             \
  X(Subtitle, subtitle, subtitle)         \
  X(Comment1, comment1, comment1)         \
  X(Comment2, comment2, comment2)         \
  X(Comment3, comment3, comment3)

#define PIK_HIST_INT_FIELDS(X)            \
  X(HistType, histtype, histType)         \
  X(HistNumBytes, histnumbytes, nBytes)   \
  X(HistNumBins, histnumbins, nBins)      \
  X(HistBytesPerBin, histbytesperbin, bytesPerBin) \
  X(HistFsPerBin, histfsperbin, fsPerBin) \
  X(HistT0_Ps, histt0_ps, t0_ps)          \
  X(HistT0_Bin, histt0_bin, t0_bin)       \
  X(HistGoodBin1, histgoodbin1, goodBin1) \
  X(HistGoodBin2, histgoodbin2, goodBin2) \
  X(HistBkgd1, histbkgd1, bkgd1)          \
  X(HistBkgd2, histbkgd2, bkgd2)          \
  X(HistNumEvents, histnumevents, nEvents)

#define PIK_INDVAR_REAL_FIELDS(X)         \
  X(IndVarLow, indvarlow, low)            \
  X(IndVarHigh, indvarhigh, high)         \
  X(IndVarMean, indvarmean, mean)         \
  X(IndVarStddev, indvarstddev, stddev)   \
  X(IndVarSkewness, indvarskewness, skewness)

#define PIK_INDVAR_TEXT_FIELDS(X)         \
  X(IndVarName, indvarname, name)         \
  X(IndVarDescription, indvardescription, description) \
  X(IndVarUnits, indvarunits, units)

// Integer fields of a variable's array; hasTime has a getter only (set by the time setters).
#define PIK_ARRAY_INT_SET_FIELDS(X)       \
  X(IndVarNumData, indvarnumdata, num)    \
  X(IndVarElemSize, indvarelemsize, elemSize) \
  X(IndVarDataType, indvardatatype, type)
#define PIK_ARRAY_INT_GET_FIELDS(X)       \
  PIK_ARRAY_INT_SET_FIELDS(X)             \
  X(IndVarHasTime, indvarhastime, hasTime)

#define PIK_COMMENT_INT_FIELDS(X)         \
  X(CommentPrev, commentprev, prevReply)  \
  X(CommentNext, commentnext, nextReply)  \
  X(CommentTime, commenttime, time)

#define PIK_COMMENT_TEXT_FIELDS(X)        \
  X(CommentAuthor, commentauthor, author) \
  X(CommentTitle, commenttitle, title)    \
  X(CommentBody, commentbody, comment)

#define PIK_HIST_TEXT_FIELDS(X) X(HistTitle, histtitle, title)
#define PIK_SCALER_TEXT_FIELDS(X) X(ScalerLabel, scalerlabel, label)
