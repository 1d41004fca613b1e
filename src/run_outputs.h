// The files a run writes besides its report (--summary, --counts,
// --unpaired) and the report's format (--format): read from the command
// line, and opened before any table is read, so that a file that cannot be
// made fails the run at once and no output file is one of the tables.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "lines/columns.h"
#include "lines/line_rules.h"
#include "report/pair_files.h"

namespace pairhits {

// `valued` and the options of the output files, for parse_command_line.
std::vector<std::string_view> with_output_options(std::vector<std::string_view> valued);

// The open output files of a run; closes what it opened.
class OutputFiles {
 public:
  OutputFiles() = default;
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  report_outputs outputs;
};

// Reads the options of `c` into `files`, the value columns' names from
// `format`, and opens the files, empty: refusing (status 2) "-", a path
// that is one of `tables` or named twice, and an unknown --format; failing
// (status 1) a file that cannot be made. -1 when all is well; otherwise the
// fault is written and its status returned.
int open_outputs(const command_line& c, const OpenTables& tables, const line_format& format, OutputFiles& files,
                 int err_fd);
// The same, an output being refused when it is one of the files at
// `inputs` (by device and inode).
int open_outputs(const command_line& c, const std::vector<std::string>& inputs, const line_format& format,
                 OutputFiles& files, int err_fd);

// The value columns' names: pident and evalue where the fields are the
// default layout's or std's, else fieldN by their numbers from 1.
void name_values(const line_format& format, report_outputs& outputs);
// The same where the columns are known: a value column's own name where
// `layout` has one.
void name_values(const column_layout& layout, const line_format& format, report_outputs& outputs);

// Writes the summary and the counts after a report; false, with the fault
// written, when one cannot be written.
// `filtered_lines` is in the summary when `outputs` say so.
bool write_pair_files(const report_outputs& outputs, const PairTotals& totals, unsigned long long hit_lines,
                      unsigned long long skipped_lines, int err_fd, unsigned long long filtered_lines = 0);

}  // namespace pairhits
