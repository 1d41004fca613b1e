// Merging reports: the reports of the parts of a split, each in byte-wise
// order of read names and with disjoint names, merged into the report of
// one run, in the same order (the lists of the names that did not pair
// merge alike). Each report's lines keep their order. A
// report out of order, or a name in two reports (a report given twice, or
// reports of different splits), is refused with status 1.
#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace pairhits {

// Sees each line that a merge writes, in order.
class LineWatch {
 public:
  virtual ~LineWatch() = default;
  virtual void line(std::string_view text) = 0;
};

struct merge_options {
  // Each report begins with a header line beginning "read TAB target TAB"
  // (--format tidy): it is passed over in each, and the first written once.
  bool tidy = false;
  std::string header;          // the header to write, if known; else the first report's
  LineWatch* watch = nullptr;  // sees every line written but the header
  std::string output;          // the output's name in a write error; empty: the report
};

// Merges the reports at `paths` onto `out_fd`. When there are more reports
// than descriptors to spare, they are merged in rounds through files
// beside the first report, which are removed again. Returns the exit
// status, with its message on `err_fd`; -1 once *stop is set.
int merge_reports(const std::vector<std::string>& paths, int out_fd, int err_fd,
                  const volatile std::sig_atomic_t* stop = nullptr, const merge_options& options = {});

}  // namespace pairhits
