// The figures of the pair files from merged text: the report's lines give
// the concordant names, the report lines and the pairs per target; the
// merged list of names that did not pair gives the other three classes.
// Lines reach a watch in name order, a name's lines one after another
// (each name is in one part), so a name ends where the next begins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "load_stats.h"
#include "report/pair_files.h"

#include "report/pair_tally.h"
#include "tools/report_merge.h"

namespace pairhits {

// The report's lines; the target is the last field, or the second of a tidy line.
class ReportLineTally : public LineWatch {
 public:
  ReportLineTally(bool tidy, PairTotals& totals) : tidy_(tidy), totals_(totals) {}
  void line(std::string_view text) override;
  // Files the last name, once the lines are done; called again, does nothing.
  void finish();

 private:
  bool tidy_;
  PairTotals& totals_;
  std::string name_;
  std::string target_;  // the name's only target so far
  unsigned long long lines_ = 0;  // the name's lines
};

// The lines "NAME TAB WHY" of the names that did not pair.
class UnpairedTally : public LineWatch {
 public:
  explicit UnpairedTally(PairTotals& totals) : totals_(totals) {}
  void line(std::string_view text) override;

 private:
  PairTotals& totals_;
};

// The report of the parts, merged onto `out_fd`, and the files of
// `outputs` from it, from the parts' lists of the names that did not pair
// (merged onto the unpaired file when one is wanted, else only counted)
// and from `counts`, the whole load's. `header`: the tidy report's, if
// known. Returns the exit status, with its message on `err_fd`; -1 once
// *stop is set.
int merge_with_files(const std::vector<std::string>& reports, const std::vector<std::string>& unpaired_lists,
                     const report_outputs& outputs, const load_stats& counts, const std::string& header, int out_fd,
                     int err_fd, const volatile std::sig_atomic_t* stop = nullptr);

// Where a part run's list of the names that did not pair lies: beside its
// report, the report's name with ".out" (if it ends so) replaced by ".unpaired".
std::string unpaired_beside(const std::string& report);

}  // namespace pairhits
