// The options that name a table's columns and choose its hits: --columns,
// --fields by name, the thresholds (--min-identity, --max-evalue,
// --min-bitscore, --min-length, --min-qcov) and --keep. Without any of
// them a run reads its lines exactly as before.
//
// The columns a run knows come from --columns; else from the table itself
// (its first "# Fields:" line, or a first line of column words); else, with
// no --fields, from the layout --help shows, and with --fields std from
// BLAST's 12 std columns. Numbered --fields other than std leave them
// unknown.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "lines/columns.h"
#include "lines/hit_rules.h"
#include "lines/line_rules.h"

namespace pairhits {

// The options' names, for the command line.
std::vector<std::string_view> with_column_options(std::vector<std::string_view> valued);

struct column_options {
  bool columns_given = false;
  column_layout columns;      // --columns
  std::string named_fields;   // --fields with a column's name among its four, else empty
  bool fields_given = false;  // any --fields
  bool std_fields = false;    // --fields std
  struct wanted_threshold {
    const char* option;
    quantity what;
    bool at_least;
    double value;
  };
  std::vector<wanted_threshold> thresholds;
  bool keep_best = false;
  // Whether any of these options was given, so the columns are looked for.
  bool any() const { return columns_given || !named_fields.empty() || !thresholds.empty() || keep_best; }
};

// Reads the options of `c` into `options`: -1 when they are sound, else
// writes the fault and returns 2.
int parse_column_options(const command_line& c, column_options& options, int err_fd);

// What the run does with them.
struct column_setup {
  column_layout layout;  // the columns the run knows, if any
  hit_rules rules;
  std::string warning;   // a note for after the load ("WARNING: ..."), or empty
};

// Settles the columns, from the options and the first bytes of the tables
// (peeked), sets `format`'s fields where --fields names them, and the rules:
// -1 when they fit the columns, else writes the fault and returns 2.
int settle_columns(const column_options& options, OpenTables& tables, line_format& format, column_setup& setup,
                   int err_fd);
// The same where the columns the tables name themselves are `own`.
int settle_columns(const column_options& options, const column_layout& own, line_format& format, column_setup& setup,
                   int err_fd);

// The columns the first bytes of a table (as read: compressed or not) name.
column_layout layout_of_head(std::string_view head);

}  // namespace pairhits
