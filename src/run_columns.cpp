/*
 * Reads the options that name a table's columns and choose its hits, and turns them into the run's
 * column layout, `format`'s field indexes and the hit rules. parse_column_options only records
 * what the command line gives. settle_columns runs later, once the tables are open. It picks the
 * layout: --columns first, then the columns the table names itself, then a fixed list of column
 * words. It then resolves named --fields, the thresholds and --keep best against that layout. Both
 * return -1 when all is sound; otherwise they write an ERROR line and return its status.
 */
#include "run_columns.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/fd_write.h"
#include "input/table_source.h"
#include "messages.h"
#include "program_limits.h"
#include "run_options.h"

namespace pairhits {

namespace {

// Bytes of a table looked at for its own column names: the '#' lines of
// BLAST's -outfmt 7 and the first line come well within them.
constexpr std::size_t kPeekBytes = 256 * 1024;

// One row per threshold option: the quantity it compares, whether the value is a lower bound
// (at_least) or an upper bound, and the texts for the message when no column holds that quantity.
struct threshold_option {
  const char* name;
  quantity what;
  bool at_least;
  const char* column_kind;  // for the message when the columns lack it
  const char* words;        // the words that would give it
};
// settle_columns finds a row here by its quantity with an unbounded search. That search always
// stops because parse_column_options only records thresholds taken from these rows.
constexpr threshold_option kThresholds[] = {
    {"--min-identity", quantity::identity, true, "an identity", "pident or fident"},
    {"--max-evalue", quantity::evalue, false, "an e-value", "evalue"},
    {"--min-bitscore", quantity::bitscore, true, "a bit score", "bitscore or bits"},
    {"--min-length", quantity::length, true, "an alignment length", "length or alnlen"},
    {"--min-qcov", quantity::qcov, true, "a query coverage", "qcovhsp, qcovs or qcov"},
};

// Writes text prefixed with "ERROR: " and returns the usage status 2.
int usage_fault(int err_fd, const std::string& text) {
  write_message(err_fd, ("ERROR: " + text + "\n").c_str());
  return 2;
}

// The layout of the first table that names its columns, if any.
column_layout table_layout(OpenTables& tables) {
  // Peeks the tables in order and keeps the first head whose columns are known; later tables are
  // not compared with it. With no tables, or none that names its columns, the layout is
  // default-constructed and so unknown.
  for (std::size_t k = 0; k < tables.size(); ++k) {
    column_layout layout = layout_of_head(tables.peek(k, kPeekBytes));
    if (layout.known()) return layout;
  }
  return {};
}

const char* where_columns_come_from() {
  return "give --columns with the search's column words, or a table that names them (-outfmt 7, "
         "DIAMOND --header, MMseqs2 --format-mode 4)";
}

}  // namespace

// Adds the names of the options that take a value. -f/--fields is absent because valued_options
// already lists it.
std::vector<std::string_view> with_column_options(std::vector<std::string_view> valued) {
  valued.push_back("--columns");
  valued.push_back("--keep");
  for (const threshold_option& t : kThresholds) valued.push_back(t.name);
  return valued;
}

int parse_column_options(const command_line& c, column_options& options, int err_fd) {
  // Options are taken in command-line order, so a later --columns or --keep replaces an earlier
  // one. Thresholds accumulate, so two --min-identity options give two entries.
  for (const auto& [option, value] : c.values) {
    if (option == "--columns") {
      std::string bad;
      if (!parse_columns(value, options.columns, bad)) {
        return usage_fault(err_fd, "--columns: '" + bad + "' names no column; the words are: " + known_column_words());
      }
      options.columns_given = true;
    } else if (option == "-f" || option == "--fields") {
      options.fields_given = true;
      options.std_fields = std::strcmp(value, "std") == 0;
      options.named_fields = names_a_column(value) ? value : "";
    } else if (option == "--keep") {
      if (std::strcmp(value, "best") != 0 && std::strcmp(value, "first") != 0) {
        return usage_error(err_fd, "--keep takes first or best", value);
      }
      options.keep_best = std::strcmp(value, "best") == 0;
    }
    // Checked for every option; at most one row's name can match.
    for (const threshold_option& t : kThresholds) {
      if (option != t.name) continue;
      char* end = nullptr;
      const double v = std::strtod(value, &end);
      // The whole value must be a number: "0.5x" is refused because end stops at 'x', an empty
      // value because end stays at value, and NaN explicitly.
      if (end == value || *end != '\0' || std::isnan(v)) {
        return usage_error(err_fd, (std::string(t.name) + " takes a number").c_str(), value);
      }
      options.thresholds.push_back({t.name, t.what, t.at_least, v});
    }
  }
  return -1;
}

// `head` is decoded by TableSource, so a compressed head yields its text. At most kPeekBytes
// decoded bytes are collected.
column_layout layout_of_head(std::string_view head) {
  TableSource source{head};
  std::string text(kPeekBytes, '\0');
  std::size_t got = 0;
  // Reading stops at a full buffer or when read returns 0 or less; a failed read just ends with
  // the bytes got so far.
  for (long n; got < text.size() && (n = source.read(text.data() + got, text.size() - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return layout_of_table(text);
}

int settle_columns(const column_options& options, OpenTables& tables, line_format& format, column_setup& setup,
                   int err_fd) {
  return settle_columns(options, table_layout(tables), format, setup, err_fd);
}

int settle_columns(const column_options& options, const column_layout& own, line_format& format, column_setup& setup,
                   int err_fd) {
  if (options.columns_given) {
    setup.layout = options.columns;
    // A table whose own columns disagree with --columns only earns a warning; --columns is still
    // the layout used.
    if (own.known() && !same_layout(own, options.columns)) {
      setup.warning = "WARNING: the table names its columns otherwise than --columns (the table: " + own.names() +
                      "; --columns: " + options.columns.names() + "); the columns of --columns are read\n";
    }
  } else if (own.known()) {
    setup.layout = own;
  } else if (!options.fields_given || options.std_fields || !options.named_fields.empty()) {
    std::string unused;
    // The fixed word lists are parsed with a discarded error text.
    parse_columns(options.std_fields ? kStdColumnWords : kDefaultColumnWords, setup.layout, unused);
  }
  const column_layout& layout = setup.layout;

  // The four named items map in order onto the name, col3, col7 and target fields.
  if (!options.named_fields.empty()) {
    int* const fields[4] = {&format.name, &format.col3, &format.col7, &format.target};
    std::array<std::string_view, 4> items;
    fields_items(options.named_fields, items);  // four, as names_a_column found
    for (std::size_t n = 0; n < items.size(); ++n) {
      int* const field = fields[n];
      const std::string_view item = items[n];
      int number = 0;
      // A number within kMaxField is a 1-based field, so "9" becomes index 8. Any other item is
      // looked up as a column word of the layout.
      if (parse_count(std::string(item).c_str(), kMaxField, number)) {
        *field = number - 1;
        continue;
      }
      const int k = layout.find(item);
      if (k < 0) {
        const std::string known = layout.known() ? "the columns are: " + layout.names() : where_columns_come_from();
        return usage_fault(err_fd, "--fields: '" + std::string(item) + "' names no column of the table; " + known);
      }
      *field = k;
    }
    // The name field must differ from the other three. The check in parse_run_options saw the
    // fields before the names were resolved, so it is repeated here.
    if (format.name == format.col3 || format.name == format.col7 || format.name == format.target) {
      return usage_error(err_fd, kNameFieldFaultText, std::to_string(format.name + 1).c_str());
    }
  }

  hit_rules& rules = setup.rules;
  for (const column_options::wanted_threshold& t : options.thresholds) {
    // A threshold uses the first column of its quantity.
    const int k = layout.first_of(t.what);
    if (k < 0) {
      const threshold_option* o = kThresholds;
      while (o->what != t.what) ++o;
      const std::string known = layout.known() ? "the columns (" + layout.names() + ") have none: give --columns with " +
                                                     o->words + " among them"
                                               : where_columns_come_from();
      return usage_fault(err_fd, std::string(t.option) + " needs " + o->column_kind + " column; " + known);
    }
    const column& c = layout.columns[static_cast<std::size_t>(k)];
    // A percent threshold on a column held as a fraction is scaled. For example, --min-identity 95
    // against such a column becomes 0.95.
    const bool percent = t.what == quantity::identity || t.what == quantity::qcov;
    rules.thresholds.push_back({k, t.at_least, percent && c.fraction ? t.value / 100 : t.value});
  }
  if (options.keep_best) {
    rules.keep_best = true;
    // Only a bit score column is required; evalue_field stays negative when no e-value column
    // exists.
    rules.score_field = layout.first_of(quantity::bitscore);
    rules.evalue_field = layout.first_of(quantity::evalue);
    if (rules.score_field < 0) {
      const std::string known = layout.known() ? "the columns (" + layout.names() +
                                                     ") have none: give --columns with bitscore or bits among them"
                                               : where_columns_come_from();
      return usage_fault(err_fd, "--keep best needs a bit score column; " + known);
    }
  }
  return -1;
}

}  // namespace pairhits
