// The files beside the report: the pair summary, the pairs per target, the
// names that did not pair, and the tidy report's header. Their texts are
// made here; the run opens the files and writes them.
#pragma once

#include <string>

#include "report/pair_tally.h"
#include "report/report_writer.h"

namespace pairhits {

struct report_outputs {
  // Descriptors open for writing, or -1; the paths, for messages.
  int summary_fd = -1;
  int counts_fd = -1;
  int unpaired_fd = -1;
  std::string summary_path, counts_path, unpaired_path;
  bool tidy = false;               // --format tidy
  bool filtered_figure = false;    // whether the summary has filtered_lines (thresholds were given)
  std::string sample;              // the summary's sample
  std::string value_names[2] = {"pident", "evalue"};  // the tidy header's
  // Whether the report must be tallied record by record.
  bool tally() const { return summary_fd >= 0 || counts_fd >= 0 || unpaired_fd >= 0; }
};

// What a report phase does besides the report: tidy lines, a tally of the
// records into `totals`, the names that did not pair on `unpaired`.
struct report_extras {
  bool tidy = false;
  PairTotals* totals = nullptr;      // null: no tally
  ReportWriter* unpaired = nullptr;  // null: no list (needs a tally)
};

// The summary: a few '#' lines that MultiQC reads as its General Statistics,
// then a header row of the figures' names over one row of the sample's.
// `filtered_lines`, if given, follows skipped_lines.
std::string summary_text(const std::string& sample, const PairTotals& totals, unsigned long long hit_lines,
                         unsigned long long skipped_lines, const unsigned long long* filtered_lines = nullptr);
// "target TAB pairs TAB unique_pairs", then a line per target of the report.
std::string counts_text(const PairTotals& totals);
// "read TAB target TAB A_1 TAB A_2 TAB B_1 TAB B_2".
std::string tidy_header(const report_outputs& outputs);

// The summary's sample, from its file's path: the name less its folder and
// a final "_mqc.tsv", ".tsv" or ".txt"; TAB, CR and LF become '_'.
std::string sample_of(const std::string& path);

}  // namespace pairhits
