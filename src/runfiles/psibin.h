// PSI-BIN ("1N") run files of PSI's continuous-beam instruments: a 1024-byte header and the
// histograms in records of int32 counts, all little-endian.
//
// The reader checks every count the header gives against the others and against the file's
// size before it takes a count: a damaged file is refused with a line saying what is wrong,
// and nothing of it is delivered. Bins of the header count from 0; the Run holds them from 1.
//
// State: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "runfiles/run.h"

namespace zeltra::runfiles {

constexpr std::size_t kPsiBinHeaderBytes = 1024;
constexpr int kPsiBinMaxHists = 16;

// Reads a whole PSI-BIN file held in `bytes`. False (and `error` says why, without the file's
// name) when it is not a sound PSI-BIN file; `run` is then left as it was.
bool read_psibin(std::span<const unsigned char> bytes, Run& run, std::string& error);
// The same for the file at `path`, or for the file open at `fd` (read from its start in one
// piece, into the run's count area: the counts are decoded where they lie).
bool read_psibin_file(const std::string& path, Run& run, std::string& error);
// With `for_store` (DATA's loader) the counts' signs are not looked at here: the loader leaves
// that to the groups' sums, which read every count anyway (Run::counts_checked); nor are the
// header's other fields made (Run::fields stays empty: only rundump shows them).
// `known_size`: the file's size in bytes as its caller found it when it opened the file
// (recognise_file_open), or -1 to take it from the open file.
bool read_psibin_open_file(int fd, Run& run, std::string& error, bool for_store = false,
                           std::int64_t known_size = -1);
// What the reader says of histogram h (from 0) when one of its counts is negative; empty when
// none is.
std::string psibin_negative_count(const Run& run, std::size_t h);

// Bin width in µs of a TDC resolution code r: 0.125 x 625e-6 x 2^r µs (78.125 ps x 2^r).
double psibin_code_width_us(int r);

}  // namespace zeltra::runfiles
