/*
 * Parses the options the programs share for reading lines: --fields, --marks and the per-mate
 * tables -1 and -2. It also gives each table its line_format. parse_run_options takes the options
 * in one pass, then checks that the name field differs from the others, that -1/-2 tables are not
 * mixed with plain paths, and that stdin is given at most once among mate tables. fields_items and
 * names_a_column also serve run_columns for --fields given by column names.
 */
#include "run_options.h"

#include <cstring>
#include <string>

#include "messages.h"
#include "program_limits.h"

namespace pairhits {

namespace {

// "Q,A,B,T" (1-based) or "std" into the format's fields.
bool parse_fields(const char* text, line_format& format) {
  // "std" is swapped for the fixed numbered fields and parsed like any other text.
  if (std::strcmp(text, "std") == 0) text = kStdFields;
  std::array<std::string_view, 4> items;
  if (!fields_items(text, items)) return false;
  int field[4];
  for (std::size_t k = 0; k < items.size(); ++k) {
    // All four items must parse before any field is written, so a refused text leaves `format` as
    // it was.
    if (!parse_count(std::string(items[k]).c_str(), kMaxField, field[k])) return false;
  }
  // The text counts fields from 1 and the format counts from 0.
  format.name = field[0] - 1;
  format.col3 = field[1] - 1;
  format.col7 = field[2] - 1;
  format.target = field[3] - 1;
  return true;
}

// "M1,M2": two marks, non-empty, different, and neither ending the other;
// no field can end in a TAB, CR or LF, so a mark that holds one is refused
// (the split would otherwise write it into a part's line).
bool parse_marks(const char* text, line_format& format) {
  const char* comma = std::strchr(text, ',');
  // Exactly one comma is allowed; "a,b,c" is refused.
  if (comma == nullptr || std::strchr(comma + 1, ',') != nullptr) return false;
  const std::string m1(text, static_cast<std::size_t>(comma - text));
  const std::string m2(comma + 1);
  // True when b is a suffix of a. For example, marks "x/1" and "/1" are refused because the second
  // ends the first.
  const auto ends = [](const std::string& a, const std::string& b) {
    return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
  };
  if (m1.empty() || m2.empty() || ends(m1, m2) || ends(m2, m1)) return false;
  if (m1.find_first_of("\t\r\n") != std::string::npos || m2.find_first_of("\t\r\n") != std::string::npos) return false;
  format.mark1 = m1;
  format.mark2 = m2;
  return true;
}

}  // namespace

// Splits on commas, filling items in order; the check before each store refuses a fifth item.
// "1,3,7,9" gives four, "1,3,7" returns false at its end (3 items), and "1,2,3,4,5" returns false
// when the count reaches 4.
bool fields_items(std::string_view text, std::array<std::string_view, 4>& items) {
  std::size_t count = 0;
  for (std::size_t at = 0;; ++count) {
    const std::size_t comma = text.find(',', at);
    if (count == items.size()) return false;
    items[count] = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (comma == std::string_view::npos) return count + 1 == items.size();
    at = comma + 1;
  }
}

// "1,3,7,9" is false because every character is a digit or comma. "qseqid,pident,evalue,sseqid" is
// true. "1,,7,9" is false for its empty item.
bool names_a_column(const char* fields) {
  const std::string_view text = fields;
  std::array<std::string_view, 4> items;
  if (!fields_items(text, items)) return false;
  for (const std::string_view item : items) {
    if (item.empty()) return false;
  }
  return text.find_first_not_of("0123456789,") != std::string_view::npos;
}

// The shared names come first, followed by the program's own.
std::vector<std::string_view> valued_options(std::initializer_list<std::string_view> own) {
  std::vector<std::string_view> names = {"-f", "--fields", "-m", "--marks", "-1", "-2"};
  names.insert(names.end(), own.begin(), own.end());
  return names;
}

// A table given by -1 or -2 reads with its mate fixed; a table given alone keeps the shared
// format.
line_format run_options::format_of(std::size_t k) const {
  line_format f = format;
  if (mates[k] != 0) {
    f.rule = line_format::mates::by_table;
    f.fixed_mate = mates[k];
  }
  return f;
}

std::vector<line_format> run_options::formats() const {
  std::vector<line_format> all;
  for (std::size_t k = 0; k < paths.size(); ++k) all.push_back(format_of(k));
  return all;
}

int parse_run_options(const command_line& c, run_options& options, int err_fd, bool names_allowed) {
  line_format& format = options.format;
  bool marks = false;
  for (const auto& [option, value] : c.values) {
    if (option == "-f" || option == "--fields") {
      // Field names are accepted only with names_allowed. The fields are then left unchanged for
      // settle_columns to resolve.
      if (!parse_fields(value, format) && !(names_allowed && names_a_column(value))) {
        return usage_error(err_fd, fields_fault_text().c_str(), value);
      }
      format.check_columns = false;
    } else if (option == "-m" || option == "--marks") {
      if (!parse_marks(value, format)) return usage_error(err_fd, kMarksFaultText, value);
      marks = true;
    } else if (option == "-1" || option == "-2") {
      options.paths.push_back(value);
      options.mates.push_back(option == "-1" ? 1 : 2);
    } else {
      // Options that are not run options skip the check_header line below.
      continue;  // the program's own
    }
    format.check_header = true;
  }
  // Compares whatever fields the format holds, its defaults when --fields was not given.
  if (format.name == format.col3 || format.name == format.col7 || format.name == format.target) {
    return usage_error(err_fd, kNameFieldFaultText, std::to_string(format.name + 1).c_str());
  }
  if (!options.paths.empty() && !c.paths.empty()) return usage_error(err_fd, kMixedTablesText, c.paths.front());
  // Plain paths become the tables, each with mate 0.
  if (options.paths.empty()) {
    options.paths = c.paths;
    options.mates.assign(c.paths.size(), 0);
  }
  int stdin_count = 0;
  for (const char* p : options.paths) stdin_count += std::strcmp(p, "-") == 0;
  // Two "-" tables are refused only for tables given by mate.
  if (options.by_table() && stdin_count > 1) return usage_error(err_fd, kStdinTwiceText, "-");
  // With -1/-2 the marks set no rule here, because format_of gives each table the by_table rule.
  if (marks && !options.by_table()) format.rule = line_format::mates::at_end;
  return -1;
}

}  // namespace pairhits
