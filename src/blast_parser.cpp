/*
 * Loads one or more hit tables into a read table keyed by read name, then prints each target that
 * both mates of a read hit, with optional tidy lines, pair totals and a file of unpaired names.
 * pairhits_main parses the options and the thread count, opens the tables, settles any column
 * rules and opens the output files. run_tables then picks a one-thread or threaded table, and
 * run_on drives the same order for both: check allocation, load, write warnings, report, write
 * pair files. Every step returns an exit status, and -1 or a negative status means carry on.
 */
#include "blast_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "cli.h"
#include "index/read_table.h"
#include "index/record_memory.h"
#include "input/progress.h"
#include "input/readline.h"
#include "input/table_source.h"
#include "lines/hit_splitter.h"
#include "loader.h"
#include "messages.h"
#include "numbers/numbers.h"
#include "program_limits.h"
#include "report/pair_files.h"
#include "report/report_writer.h"
#include "run_columns.h"
#include "run_options.h"
#include "run_outputs.h"
#include "threads/threaded_tables.h"

namespace pairhits {

// Fills the outputs only after split_hit_line accepts the line, so a rejected line leaves h and
// name as they were. The fields are views, so the numbers are read with an explicit size rather
// than up to a terminator.
bool parse_Blast_Line(padded_view line, hit& h, char*& name, std::int32_t& mate) {
  hit_fields fields;
  if (!split_hit_line(line, fields, mate)) return false;
  name = fields.name.data();
  h.target = fields.target.data();
  h.col3 = parse_number(fields.col3.data(), fields.col3.size());
  h.col7 = parse_number(fields.col7.data(), fields.col7.size());
  return true;
}

// ------------------------------------------------------------------- run --

namespace {

// The read table of a run on one thread.
class OneTable {
 public:
  // run_on checks this before loading, so a table whose setup allocation failed is reported as out
  // of memory instead of being read.
  bool ok() const { return table_.ok(); }

  // Loads the tables one after the other, as one table. The progress line,
  // if any, is gone when this returns.
  load_status load(const table_input* tables, const line_format* formats, std::size_t count, std::size_t read_bytes,
                   Progress& progress, load_stats& stats, const hit_rules& rules) {
    // The rules are applied once, before the first table, so every table is filtered by the same
    // rules into the same table.
    Loader loader(table_);
    loader.apply(rules);
    load_status status = load_status::ok;
    // The loop stops at the first status that is not ok, so later tables are never opened for
    // reading; i is passed on as the table's number for the messages.
    for (std::size_t i = 0; i < count && status == load_status::ok; ++i) {
      TableSource source(tables[i].fd, &progress, tables[i].head);
      LineReader reader(source, read_bytes, read_bytes, read_ahead::on_thread);
      // A reader that could not set up its buffers counts as an allocation failure.
      status = reader.ok() ? loader.run(reader, stats, static_cast<int>(i), formats[i]) : load_status::alloc_failed;
    }
    // This runs whether or not the load succeeded, so an error message never lands in the middle
    // of a progress line.
    progress.finish();
    return status;
  }

  // Prints every target that both mates of a read hit, releasing each
  // record's lists once printed. Returns false on a write error.
  bool report(ReportWriter& out, const report_extras& extras = {}) {
    // The plain report keeps a loop of its own: the extras' calls would
    // change what the compiler inlines into it.
    const bool written =
        extras.totals == nullptr && !extras.tidy ? report_plain(out) : report_extras_walk(out, extras);
    // The lists are only marked as released after a walk that went to its end.
    if (!written) return false;
    table_.lists_released();
    out.flush();
    if (extras.unpaired != nullptr) extras.unpaired->flush();
    // Errors that first show up on the final flush are caught here, for both the report and the
    // unpaired writer.
    return !out.failed() && (extras.unpaired == nullptr || !extras.unpaired->failed());
  }

 private:
  // Callback run on records ahead of the one being printed: it loads their lists and prefetches
  // their name, so they are in cache when their turn comes.
  static void touch(const elem& r) {
    fetch_lists(r);
    __builtin_prefetch(r.name);
  }

  // Prints every target that both mates of a read hit, releasing each
  // record's lists once printed. Returns false on a write error.
  [[gnu::noinline]] bool report_plain(ReportWriter& out) {
    return walk_ahead(table_.index(), touch, [&](elem& r) {
      // The name is read only once a pair exists, so a record with no pair never touches its name
      // bytes.
      std::string_view name;  // measured at the first pair (no data until then)
      for_each_pair(r, [&](const hit& a, const hit& b) {
        if (name.data() == nullptr) name = r.name;
        out.line(name, a, b);
      });
      // Each record's lists go back to the table's memory as soon as it is printed, before the
      // next record is visited.
      free_elem(r, table_.memory());
      return !out.failed();
    });
  }

  // The report with the extras: tidy lines, the tally, the unpaired names.
  [[gnu::noinline]] bool report_extras_walk(ReportWriter& out, const report_extras& extras) {
    // The argument tells the tally whether to collect unpaired names.
    RecordTally tally(extras.unpaired != nullptr);
    // With no totals asked for, tallied stays null and report_record does no counting.
    RecordTally* tallied = extras.totals != nullptr ? &tally : nullptr;
    ReportWriter* unpaired = extras.unpaired;
    const bool written = walk_ahead(table_.index(), touch, [&](elem& r) {
      std::string_view name;
      report_record(r, tallied, [&](const hit& a, const hit& b) {
        if (name.data() == nullptr) name = r.name;
        if (extras.tidy) {
          out.tidy_line(name, a, b);
        } else {
          out.line(name, a, b);
        }
      });
      // Unpaired names are written after each record and the buffer is cleared, so it holds at
      // most one record's names; a failed write stops the walk.
      if (unpaired != nullptr && !tally.unpaired().empty()) {
        unpaired->text(tally.unpaired().data(), tally.unpaired().size());
        tally.unpaired().clear();
        if (unpaired->failed()) return false;
      }
      free_elem(r, table_.memory());
      return !out.failed();
    });
    // The totals are added even when the walk stopped early.
    if (tallied != nullptr) tally.add_into(*extras.totals);
    return written;
  }

  ReadTable table_;
};

// What a run reads: its tables, each one's format, their names for the
// messages (null for one table), and the columns' setup.
struct run_inputs {
  const table_input* tables;
  const line_format* formats;
  std::size_t count;
  // Null when there is one table, so the messages do not name it.
  const char* const* names;
  std::size_t read_bytes;
  // 0 when any input's size is unknown, such as a pipe or the single input of pairhits_run.
  unsigned long long total_bytes;
  const column_setup& columns;
};

// The load, its messages and the report on `tables` (OneTable or
// ThreadedTables); returns the exit status.
template <typename Tables>
int run_on(Tables& table, const run_inputs& in, int out_fd, int err_fd, bool strict, const report_outputs& outputs) {
  const char* const* names = in.names;
  const line_format* formats = in.formats;
  if (!table.ok()) {
    write_malloc_failed(err_fd);
    return 1;
  }
  Progress progress(err_fd, in.total_bytes);
  load_stats stats;
  begin_counts(stats, formats[0]);
  const load_status loaded =
      table.load(in.tables, formats, in.count, in.read_bytes, progress, stats, in.columns.rules);
  if (loaded != load_status::ok) {
    write_load_failure(err_fd, loaded, stats, names);
    return 1;
  }
  bool warned = write_load_messages(err_fd, stats, names);
  if (!in.columns.warning.empty()) {
    write_message(err_fd, in.columns.warning.c_str());
    warned = true;
  }

  ReportWriter out(out_fd);
  if (outputs.tidy) {
    const std::string header = tidy_header(outputs);
    out.text(header.data(), header.size());
  }
  PairTotals totals;
  std::unique_ptr<ReportWriter> unpaired;
  report_extras extras;
  extras.tidy = outputs.tidy;
  if (outputs.tally()) extras.totals = &totals;
  if (outputs.unpaired_fd >= 0) {
    unpaired = std::make_unique<ReportWriter>(outputs.unpaired_fd);
    extras.unpaired = unpaired.get();
  }
  if (!table.report(out, extras)) {
    // When the report writer has not failed, the failure is taken to be the unpaired writer's, and
    // its path and error are printed.
    if (out.failed()) {
      write_error_with_reason(err_fd, kWritingReportText, std::strerror(out.error_number()));
    } else {
      write_error_with_reason(err_fd, problem_writing_text(outputs.unpaired_path).c_str(),
                              std::strerror(unpaired->error_number()));
    }
    return 1;
  }
  if (!write_pair_files(outputs, totals, stats.complete, stats.skipped, err_fd, stats.filtered)) return 1;
  // With --strict and any load or column warning, the status is kWarnedStatus; otherwise it is 0.
  return strict && warned ? kWarnedStatus : 0;
}

// A count of 1 or less uses OneTable; any higher count builds a ThreadedTables with that many
// threads. Both go through the same run_on.
int run_tables(const run_inputs& in, int out_fd, int err_fd, int threads, bool strict, const report_outputs& outputs) {
  if (threads <= 1) {
    OneTable table;
    return run_on(table, in, out_fd, err_fd, strict, outputs);
  }
  ThreadedTables table(threads);
  return run_on(table, in, out_fd, err_fd, strict, outputs);
}

}  // namespace

int pairhits_run(int in_fd, int out_fd, int err_fd, std::size_t read_bytes, const line_format& format, int threads,
                 const report_outputs& outputs, const column_setup* columns) {
  // The single input is named "-", and strict is off. Without columns, an empty column_setup means
  // no column rules.
  const table_input table{"-", in_fd};
  const column_setup none;
  return run_tables({&table, &format, 1, nullptr, read_bytes, 0, columns != nullptr ? *columns : none}, out_fd, err_fd,
                    threads, false, outputs);
}

int pairhits_main(int argc, const char* const* argv, int out_fd, int err_fd) {
  const command_line c = parse_command_line(
      argc, argv, with_column_options(with_output_options(valued_options({"-t", "--threads"}))), {"--strict"});
  // Help, version or a bad option ends the run here with its status.
  if (const int status = answer_without_running(c, "pairhits", usage_text(), out_fd, err_fd); status >= 0) {
    return status;
  }
  run_options options;
  if (const int status = parse_run_options(c, options, err_fd, true); status >= 0) return status;
  column_options wanted;
  if (const int status = parse_column_options(c, wanted, err_fd); status >= 0) return status;
  // By default, the usable processors up to kDefaultThreadsCap. Each -t or --threads overrides it,
  // so the last valid one wins, and the first invalid value is a usage error.
  int threads = std::min(usable_processors(), kDefaultThreadsCap);
  for (const auto& [option, value] : c.values) {
    if ((option == "-t" || option == "--threads") && !parse_count(value, kMaxThreads, threads)) {
      return usage_error(err_fd, count_range_text("THREADS", kMaxThreads).c_str(), value);
    }
  }
  OpenTables tables;
  if (const int status = open_tables(options.paths, tables, err_fd); status >= 0) return status;
  column_setup columns;
  if (wanted.any()) {
    // The columns are settled against the tables that are already open, before any output file is
    // created.
    const int status = settle_columns(wanted, tables, options.format, columns, err_fd);
    if (status >= 0) return status;
  }
  const std::vector<line_format> formats = options.formats();
  OutputFiles files;
  if (const int status = open_outputs(c, tables, formats.front(), files, err_fd); status >= 0) return status;
  if (wanted.any()) name_values(columns.layout, formats.front(), files.outputs);
  // The filtered count appears in the pair files only when thresholds were given.
  files.outputs.filtered_figure = !wanted.thresholds.empty();
  const run_inputs in{tables.data(), formats.data(), tables.size(),
                      options.paths.size() > 1 ? options.paths.data() : nullptr, LineReader::kBackgroundCapacity,
                      tables.total_bytes(), columns};
  return run_tables(in, out_fd, err_fd, threads, c.has("--strict"), files.outputs);
}

}  // namespace pairhits
