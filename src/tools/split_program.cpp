// pairhits-split: splits hit tables into part tables by read name, for
// pairhits runs on each part whose reports pairhits-merge puts together.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli.h"
#include "messages.h"
#include "program_limits.h"
#include "run_columns.h"
#include "run_options.h"
#include "tools/part_split.h"
#include "tools/programs.h"
#include "tools/split_layout.h"

namespace pairhits {

int pairhits_split_main(int argc, const char* const* argv, int out_fd, int err_fd) {
  // -n and -o take a value each; the column options are added to the known options.
  const command_line c = parse_command_line(argc, argv, with_column_options(valued_options({"-n", "-o"})));
  const std::string usage = split_usage_text();
  // A status of 0 or more means the command line was answered without a split, and that status is
  // returned; a negative one goes on.
  if (const int status = answer_without_running(c, "pairhits-split", usage.c_str(), out_fd, err_fd); status >= 0) {
    return status;
  }
  int parts = 0;
  const char* dir = nullptr;
  for (const auto& [option, value] : c.values) {
    if (option == "-o") {
      dir = value;
    } else if (option == "-n" && !parse_count(value, kMaxParts, parts)) {
      return usage_error(err_fd, count_range_text("PARTS", kMaxParts).c_str(), value);
    }
  }
  run_options options;
  if (const int status = parse_run_options(c, options, err_fd, true); status >= 0) return status;
  column_options wanted;
  if (const int status = parse_column_options(c, wanted, err_fd); status >= 0) return status;
  // Checked after the run and column options, so their errors are reported first; parts is still 0
  // only when no -n was given.
  if (parts == 0 || dir == nullptr) return usage_error(err_fd, "usage", kSplitUsageLine);
  OpenTables tables;
  if (const int status = open_tables(options.paths, tables, err_fd); status >= 0) return status;
  std::vector<std::string> outputs = {stats_path(dir), columns_path(dir)};
  for (int p = 0; p < parts; ++p) outputs.push_back(part_path(dir, p));
  // The stats, columns and part paths are checked against the inputs before the folder is made or
  // anything is written.
  if (const int status = refuse_inputs_as_outputs(outputs, tables, err_fd); status >= 0) return status;
  column_setup columns;
  if (wanted.any()) {
    if (const int status = settle_columns(wanted, tables, options.format, columns, err_fd); status >= 0) return status;
  }
  // A folder that already exists is used as it is.
  if (::mkdir(dir, 0755) != 0 && errno != EEXIST) {
    write_error_with_reason(err_fd, cannot_make_text(dir).c_str(), std::strerror(errno));
    return 1;
  }
  const std::vector<line_format> formats = options.formats();
  // Column settings are passed only when column options were given; otherwise nullptr.
  return split_tables(tables.data(), formats.data(), tables.size(), dir, parts, err_fd, nullptr,
                      wanted.any() ? &columns : nullptr);
}

}  // namespace pairhits
