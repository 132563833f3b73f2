// pikdump: shows what a PIK run file holds, the way a user inspects a run: the section tree,
// the run description, each histogram's header with statistics of its bins (or where its data
// are damaged), and the scalers; and whether the file ends before its sections do.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pik/pik.h"
#include "pik/pik_friendly.h"
#include "pik/pik_sections.h"

namespace {

using namespace zeltra::pik;

// The file is read twice, by two routes. main first parses it whole into a list of sections,
// prints that with tree or full and frees it, then reopens the path through the access layer,
// whose handle run_description, histograms and scalers query. The two passes share only the path,
// so --sections-only can stop after the first. Getters return 0 when they have nothing to give,
// and the printing functions use that to skip a line or say what is absent. Reports go to stdout
// and errors to stderr, with exit status 1 for a file that cannot be read and 2 for a bad command
// line.
const char* const kHelp = R"(Usage: pikdump [options] FILE

Shows a PIK run file: the file size and format, the section tree (one line per section),
the run description, each histogram header with statistics of its bins (sum, minimum,
maximum and where, mean count of the background bins, sum of the good bins), and the
scalers. Histograms are listed by their numbers (instance ids); one whose stored data do not
hold all the bins its header claims is reported as damaged.

  --sections-only   only the section tree
  --full            every field of every section instead of the summaries
  --bins N          also print the first N bins of each histogram
  --help            this text
)";

// Siblings are walked by the loop and only a group's members by recursion, so depth counts the
// nesting of groups, not the length of a list.
void tree(Section* s, int depth) {
  for (; s; s = s->next) {
    std::printf("%*s", 2 * depth, "");
    s->handler(PIK_OP_HEADS, nullptr, s);
    // A group at kMaxGroupDepth still prints its own line, but its members are not entered, which
    // bounds the recursion.
    if (s->secID == PIK_SEC_GRP && depth < kMaxGroupDepth)
      tree(static_cast<GroupSection*>(s)->members, depth + 1);
  }
}

// A group's own fields are printed before those of its members, in file-list order.
void full(Section* s) {
  for (; s; s = s->next) {
    s->handler(PIK_OP_SHOW, nullptr, s);
    if (s->secID == PIK_SEC_GRP) full(static_cast<GroupSection*>(s)->members);
  }
}

// Serves any getter of the form (handle, number, buffer, size), here histogram titles and scaler
// labels. The text is copied into the returned string before buf goes out of scope.
std::string text_of(int (*get)(int, int, char*, int), int h, int k) {
  char buf[1024];
  return get(h, k, buf, sizeof buf) ? buf : "(none)";
}

// The instance ids of the histograms in the histogram group, in member order, each once:
// histograms are numbered by their ids, which need not run 1 ... num/2.
std::vector<int> histogram_ids(int h, int group_type) {
  std::vector<int> ids;
  Section* root = pPIK_fileGrp[h];
  // The cast to GroupSection further down is valid only for group sections, so the type is tested
  // first.
  if (!root || root->secID != PIK_SEC_GRP) return ids;
  Section* group = PIK_findMember(root, PIK_SEC_GRP, group_type);
  if (!group) return ids;
  for (Section* m = static_cast<GroupSection*>(group)->members; m; m = m->next) {
    // Data sections count as well as headers, so an id that occurs only on a data section is still
    // listed.
    if (m->secID != PIK_SEC_GEN_HIST_HDR && m->secID != PIK_SEC_GEN_HIST_DAT) continue;
    // A header and a data section with the same id give one entry, at the place of whichever comes
    // first.
    if (std::find(ids.begin(), ids.end(), m->instanceID) == ids.end()) ids.push_back(m->instanceID);
  }
  return ids;
}

void histograms(int h, int show_bins) {
  int type = 0, n = 0;
  if (!PIK_getHists(h, &type, &n)) {
    std::printf("\nNo histogram group.\n");
    return;
  }
  std::printf("\nHistograms: %d (group type 0x%08X)\n", n, static_cast<unsigned>(type));
  for (const int k : histogram_ids(h, type)) {
    int nbins = 0, bpb = 0, code = 0, t0ps = 0, t0 = 0, g1 = 0, g2 = 0, b1 = 0, b2 = 0, ev = 0, nb = 0;
    // The bin count is fetched first because its failure is taken to mean that this id has no
    // header, which makes the other fields pointless.
    if (!PIK_getHistNumBins(h, k, &nbins)) {
      std::printf("  %d: no header\n", k);
      continue;
    }
    PIK_getHistBytesPerBin(h, k, &bpb);
    PIK_getHistNumBytes(h, k, &nb);
    PIK_getHistFsPerBin(h, k, &code);
    PIK_getHistT0_Ps(h, k, &t0ps);
    PIK_getHistT0_Bin(h, k, &t0);
    PIK_getHistGoodBin1(h, k, &g1);
    PIK_getHistGoodBin2(h, k, &g2);
    PIK_getHistBkgd1(h, k, &b1);
    PIK_getHistBkgd2(h, k, &b2);
    PIK_getHistNumEvents(h, k, &ev);
    double secs = 0;
    PIK_getHistSecondsPerBin(h, k, &secs);
    std::printf("  %d: \"%s\"  %d bins, %s, %d bytes, bin width code %u = %.6g ns\n", k,
                text_of(PIK_getHistTitle, h, k).c_str(), nbins,
                bpb == 0 ? "packed" : (std::to_string(bpb) + " byte(s) per bin").c_str(), nb,
                static_cast<unsigned>(code), secs * 1e9);
    std::printf("     t0 bin %d (%d ps), good bins %d..%d, background bins %d..%d, events %d\n", t0,
                t0ps, g1, g2, b1, b2, ev);
    // A width other than packed, 1, 2 or 4 bytes cannot be decoded below, so such a histogram
    // shows its header lines only.
    if (nbins <= 0 || (bpb != 0 && bpb != 1 && bpb != 2 && bpb != 4)) continue;
    // The header's bin count is only a claim: the stored data must back it before anything
    // is allocated for it.
    int stored = 0;
    if (!PIK_getHistBinsStored(h, k, &stored)) {
      std::printf("     no data section\n");
      continue;
    }
    if (stored == 0) {
      std::printf("     damaged: its data hold none of its %d bins\n", nbins);
      continue;
    }
    // With 8192 bins claimed and 5000 stored, this prints bins 1..5000 as held and 5001..8192 as
    // missing.
    if (stored < nbins) {
      std::printf("     damaged: its data hold bins 1..%d only, bins %d..%d are missing\n", stored,
                  stored + 1, nbins);
      continue;
    }
    // Limits memory: 67108864 bins at 4 bytes take 256 MiB in raw and as much again in bins.
    // Larger histograms keep their header lines but get no statistics.
    if (nbins > (1 << 26)) continue;
    // Packed data (0 bytes per bin) are taken from PIK_getHistData as 4-byte counts, so the buffer
    // is sized for those and not for the packed length.
    const int width = bpb ? bpb : 4;
    std::vector<unsigned char> raw(static_cast<std::size_t>(nbins) * width);
    if (!PIK_getHistData(h, k, raw.data())) {
      std::printf("     no data section\n");
      continue;
    }
    std::vector<std::uint32_t> bins(static_cast<std::size_t>(nbins));
    for (int i = 0; i < nbins; ++i) {
      const unsigned char* p = &raw[static_cast<std::size_t>(i) * width];
      if (width == 1) {
        bins[static_cast<std::size_t>(i)] = *p;
      } else if (width == 2) {
        std::uint16_t v;
        // raw is a plain byte buffer, so wider values are copied out instead of being read through
        // a cast pointer, which could break alignment and aliasing rules.
        std::memcpy(&v, p, 2);
        bins[static_cast<std::size_t>(i)] = v;
      } else {
        std::memcpy(&bins[static_cast<std::size_t>(i)], p, 4);
      }
    }
    // 64-bit sums cannot overflow here: 2^26 bins of less than 2^32 counts stay below 2^58.
    unsigned long long sum = 0, good = 0, bg = 0;
    int nonzero = 0, bgn = 0;
    std::size_t imax = 0, imin = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
      const std::uint32_t v = bins[i];
      sum += v;
      nonzero += v != 0;
      // Strict comparisons keep the first of several equal bins. Starting both indices at 0 is
      // valid because nbins is at least 1 here.
      if (v > bins[imax]) imax = i;
      if (v < bins[imin]) imin = i;
      // Header ranges number bins from 1 and include both ends: with good bins 205..8192, index
      // 204 is the first one added.
      const int bin = static_cast<int>(i) + 1;
      if (bin >= g1 && bin <= g2) good += v;
      if (bin >= b1 && bin <= b2) {
        bg += v;
        ++bgn;
      }
    }
    // With no bin inside the background range, bgn is 0 and the mean prints as 0 instead of
    // dividing by zero.
    std::printf("     sum %llu, nonzero bins %d, max %" PRIu32 " at bin %zu, min %" PRIu32
                " at bin %zu, good-bin sum %llu, background mean %.4g\n",
                sum, nonzero, bins[imax], imax + 1, bins[imin], imin + 1, good,
                bgn ? static_cast<double>(bg) / bgn : 0.0);
    if (show_bins > 0) {
      std::printf("     bins:");
      for (int i = 0; i < std::min(show_bins, nbins); ++i) {
        // Ten bins to a row, each row labelled with the number of its first bin: 1, 11, 21.
        if (i % 10 == 0) std::printf("\n     %7d:", i + 1);
        std::printf(" %" PRIu32, bins[static_cast<std::size_t>(i)]);
      }
      std::printf("\n");
    }
  }
}

void run_description(int h) {
  int kind = 0;
  if (!PIK_getRunDesc(h, &kind)) {
    std::printf("\nNo run description.\n");
    return;
  }
  int expt = 0, run = 0, begin = 0, end = 0, elapsed = 0;
  PIK_getExptNumber(h, &expt);
  PIK_getRunNumber(h, &run);
  PIK_getTimeBegin(h, &begin);
  PIK_getTimeEnd(h, &end);
  PIK_getElapsedSec(h, &elapsed);
  std::printf("\nRun description (0x%08X)\n", static_cast<unsigned>(kind));
  std::printf("  experiment %d, run %d\n", expt, run);
  auto when = [](int t) {
    char buf[64];
    // Going through uint32_t keeps times past 2147483647 s positive: a stored -1 means 4294967295,
    // not one second before 1970.
    const std::time_t tt = static_cast<std::time_t>(static_cast<std::uint32_t>(t));
    std::tm tm{};
    gmtime_r(&tt, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S GMT", &tm);
    return std::string(buf);
  };
  std::printf("  begin %s, end %s, elapsed %d s\n", when(begin).c_str(), when(end).c_str(), elapsed);
  const struct {
    const char* name;
    int (*get)(int, char*, int);
  } texts[] = {{"title", PIK_getTitle},           {"lab", PIK_getLab},
               {"area", PIK_getArea},             {"method", PIK_getMethod},
               {"apparatus", PIK_getApparatus},   {"insert", PIK_getInsert},
               {"sample", PIK_getSample},         {"orient", PIK_getOrient},
               {"das", PIK_getDas},               {"experimenter", PIK_getExperimenter},
               {"temperature", PIK_getTemperature}, {"field", PIK_getField},
               {"subtitle", PIK_getSubtitle},     {"comment1", PIK_getComment1},
               {"comment2", PIK_getComment2},     {"comment3", PIK_getComment3}};
  for (const auto& t : texts) {
    char buf[1024];
    // A text whose getter returns 0 is left out, with no placeholder line.
    if (t.get(h, buf, sizeof buf)) std::printf("  %-13s \"%s\"\n", t.name, buf);
  }
}

void scalers(int h) {
  int type = 0, n = 0;
  if (!PIK_getScalers(h, &type, &n)) {
    std::printf("\nNo scaler group.\n");
    return;
  }
  std::printf("\nScalers: %d\n", n);
  // Scalers are addressed by position 1..n, unlike histograms, and a number without counts is
  // skipped.
  for (int k = 1; k <= n; ++k) {
    int counts[2] = {0, 0};
    if (!PIK_getScalerCounts(h, k, counts)) continue;
    // The counts come back as int but are unsigned 32-bit values, so -1 has to print as
    // 4294967295.
    std::printf("  %3d  %-20s total %10u  recent %10u\n", k, text_of(PIK_getScalerLabel, h, k).c_str(),
                static_cast<unsigned>(counts[0]), static_cast<unsigned>(counts[1]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool sections_only = false, show_full = false;
  int show_bins = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--sections-only") {
      sections_only = true;
    } else if (a == "--full") {
      show_full = true;
    } else if (a == "--bins" && i + 1 < argc) {
      show_bins = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "pikdump: unknown option %s (see --help)\n", a.c_str());
      return 2;
    } else {
      // When several file names are given, the last one is used.
      path = a;
    }
  }
  if (path.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  std::FILE* f = PIK_openInput(path.c_str());
  if (!f) {
    std::fprintf(stderr, "pikdump: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  Section* top = PIK_readFile(f);
  std::fclose(f);
  if (!top) {
    std::fprintf(stderr, "pikdump: %s: not a readable PIK file\n", path.c_str());
    return 1;
  }
  // The top section carries the file format in its instance id.
  std::printf("File %s: %ld bytes, format 0x%08X\n", path.c_str(), size,
              static_cast<unsigned>(top->instanceID));
  std::printf("\nSections\n");
  if (show_full) {
    full(top);
  } else {
    tree(top, 1);
  }
  PIK_free(top);
  if (sections_only) return 0;

  int fmt = 0;
  const int h = PIK_openRead(path.c_str(), &fmt);
  if (h < 0) {
    std::fprintf(stderr, "pikdump: %s: cannot open through the access layer\n", path.c_str());
    return 1;
  }
  // Starts at 1 so that the warning needs a definite 0 from the getter. It is printed ahead of the
  // summaries because they may then be incomplete.
  int complete = 1;
  PIK_getFileComplete(h, &complete);
  if (!complete) std::printf("\nThe file ends before its sections do: what follows is missing.\n");
  run_description(h);
  histograms(h, show_bins);
  scalers(h);
  PIK_closeRead(h);
  return 0;
}
