/*
 * Merges the parts' reports and, when pair files are wanted, counts from the merged text the
 * figures they need. Each merged report line goes to a ReportLineTally; then the unpaired lists
 * are merged through an UnpairedTally. Both fill one PairTotals, which write_pair_files reads.
 */
#include "tools/merged_pairs.h"

#include <fcntl.h>
#include <unistd.h>

#include "run_outputs.h"

namespace pairhits {

void ReportLineTally::line(std::string_view text) {
  // With no tab, find gives npos and the whole line is the name.
  const std::string_view name = text.substr(0, text.find('\t'));
  std::string_view target;
  if (tidy_) {
    // A tidy line's target is its second field: "r1\tchr2\t9" gives start 3 and target "chr2".
    const std::size_t start = text.find('\t') + 1;
    target = text.substr(start, text.find('\t', start) - start);
  } else {
    target = text.substr(text.rfind('\t') + 1);
  }
  // A new name files the previous name; on the first line lines_ is 0, so finish does nothing.
  if (lines_ == 0 || name != name_) {
    finish();
    name_ = name;
    target_ = target;
  }
  ++lines_;
  ++totals_.report_lines;
  ++totals_.targets[std::string(target)].pairs;
}

void ReportLineTally::finish() {
  if (lines_ == 0) return;
  ++totals_.classes[static_cast<std::size_t>(pair_class::concordant)];
  // One line for the name makes its target's pair unique.
  if (lines_ == 1) ++totals_.targets[target_].unique;
  lines_ = 0;
}

void UnpairedTally::line(std::string_view text) {
  const std::string_view why = text.substr(text.rfind('\t') + 1);
  // Class 0 is skipped here and comes from the report's lines.
  for (std::size_t k = 1; k < kPairClasses; ++k) {
    if (why == kUnpairedWhy[k]) ++totals_.classes[k];
  }
}

int merge_with_files(const std::vector<std::string>& reports, const std::vector<std::string>& unpaired_lists,
                     const report_outputs& outputs, const load_stats& counts, const std::string& header, int out_fd,
                     int err_fd, const volatile std::sig_atomic_t* stop) {
  PairTotals totals;
  ReportLineTally lines(outputs.tidy, totals);
  merge_options report;
  report.tidy = outputs.tidy;
  report.header = header;
  if (outputs.tally()) report.watch = &lines;
  int status = merge_reports(reports, out_fd, err_fd, stop, report);
  if (status != 0 || !outputs.tally()) return status;
  // Files the last name, which no following name has ended.
  lines.finish();
  if (outputs.summary_fd >= 0 || outputs.unpaired_fd >= 0) {
    UnpairedTally unpaired(totals);
    merge_options list;
    list.watch = &unpaired;
    list.output = outputs.unpaired_path;
    int fd = outputs.unpaired_fd;
    // Without an unpaired file, the lists are still merged so they can be counted, and their text
    // goes to /dev/null.
    if (fd < 0) fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    status = merge_reports(unpaired_lists, fd, err_fd, stop, list);
    if (outputs.unpaired_fd < 0 && fd >= 0) ::close(fd);
    if (status != 0) return status;
  }
  return write_pair_files(outputs, totals, counts.complete, counts.skipped, err_fd, counts.filtered) ? 0 : 1;
}

std::string unpaired_beside(const std::string& report) {
  const std::string_view out = ".out";
  // "x.out" gives "x.unpaired", but a bare ".out" is not longer than the suffix and gives
  // ".out.unpaired".
  if (report.size() > out.size() && report.compare(report.size() - out.size(), out.size(), out) == 0) {
    return report.substr(0, report.size() - out.size()) + ".unpaired";
  }
  return report + ".unpaired";
}

}  // namespace pairhits
