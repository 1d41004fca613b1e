// pairhits-merge: the reports of pairhits runs on the parts of a split,
// merged into the report of one run, and the messages that one run would
// have given, from the splits' stats files.
#include <string>
#include <vector>

#include "cli.h"
#include "messages.h"
#include "run_outputs.h"
#include "tools/merged_pairs.h"
#include "tools/programs.h"
#include "tools/report_merge.h"
#include "tools/split_stats.h"

namespace pairhits {

int pairhits_merge_main(int argc, const char* const* argv, int out_fd, int err_fd) {
  const command_line c =
      parse_command_line(argc, argv, with_output_options({"--stats"}), {"--strict"});
  if (const int status = answer_without_running(c, "pairhits-merge", merge_usage_text(), out_fd, err_fd);
      status >= 0) {
    return status;
  }
  const std::vector<std::string> reports(c.paths.begin(), c.paths.end());
  // The files beside the merged report need the parts' lists of the names
  // that did not pair, and every file read is refused as an output.
  std::vector<std::string> inputs = reports;
  std::vector<std::string> unpaired_lists;
  for (const std::string& report : reports) unpaired_lists.push_back(unpaired_beside(report));
  std::vector<const char*> stats_paths;
  for (const auto& [option, value] : c.values) {
    if (option == "--stats") stats_paths.push_back(value);
    if (option == "--stats") inputs.emplace_back(value);
  }
  inputs.insert(inputs.end(), unpaired_lists.begin(), unpaired_lists.end());
  OutputFiles files;
  if (const int status = open_outputs(c, inputs, line_format(), files, err_fd); status >= 0) return status;
  if (files.outputs.summary_fd >= 0 && stats_paths.empty()) {
    return usage_error(err_fd, kSummaryNeedsStatsText, files.outputs.summary_path.c_str());
  }
  std::vector<split_stats> splits;
  for (const char* stats_path : stats_paths) {
    splits.emplace_back();
    if (!read_split_stats(stats_path, splits.back())) {
      write_error_with_reason(err_fd, kNoStatsFileText, stats_path);
      return 1;
    }
  }
  // Every report of the parts, and no other: as many as the splits made
  // parts, when their stats say so.
  for (std::size_t k = 0; k < splits.size(); ++k) {
    if (splits[k].parts != splits[0].parts) {
      write_error_with_reason(err_fd, kPartsDifferText, stats_paths[k]);
      return 1;
    }
  }
  if (!splits.empty() && splits[0].parts != 0 && c.paths.size() != static_cast<std::size_t>(splits[0].parts)) {
    write_error(err_fd, report_count_text(splits[0].parts, c.paths.size(), stats_paths[0]));
    return 1;
  }
  const split_stats whole = splits.empty() ? split_stats() : combine_split_stats(splits);
  const bool warned = !splits.empty() && write_split_messages(err_fd, whole);
  files.outputs.filtered_figure = whole.thresholds;
  const int status = merge_with_files(reports, unpaired_lists, files.outputs, whole.counts, "", out_fd, err_fd);
  return status == 0 && warned && c.has("--strict") ? kWarnedStatus : status;
}

}  // namespace pairhits
