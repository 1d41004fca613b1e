/*
 * Checks a BLAST "# Fields:" header against the four fields a run reads and suggests other
 * --fields when they disagree. columns_of cuts the header after "# Fields: " at each ", ", and
 * kind_of looks each name up in kColumns exactly, case included. check_fields_header reports each
 * field whose column is missing or of another known kind, then seeks a column of the wanted kind
 * for it.
 */
#include "lines/fields_header.h"

#include <array>
#include <vector>

#include "lines/line_rules.h"

namespace pairhits {

namespace {

// The blank is part of the prefix, so "# Fields:query id" is no header; is_fields_header compares
// against this prefix, and substr clamps a shorter line.
constexpr std::string_view kHeaderStart = "# Fields: ";

// What a column named by BLAST holds, as far as a run cares.
enum class kind { unknown, query, value, target, position, other };

struct named_kind {
  std::string_view name;
  kind what;
};

// BLAST's names for its tabular columns (blastn -help, -outfmt).
constexpr std::array<named_kind, 49> kColumns = {{
    {"query id", kind::query}, {"query gi", kind::query}, {"query acc.", kind::query},
    {"query acc.ver", kind::query}, {"subject id", kind::target}, {"subject ids", kind::target},
    {"subject gi", kind::target}, {"subject gis", kind::target}, {"subject acc.", kind::target},
    {"subject acc.ver", kind::target}, {"subject accs.", kind::target}, {"subject tax id", kind::target},
    {"subject tax ids", kind::target}, {"subject sci name", kind::target}, {"subject sci names", kind::target},
    {"subject com names", kind::target}, {"subject blast name", kind::target},
    {"subject blast names", kind::target}, {"subject super kingdom", kind::target},
    {"subject super kingdoms", kind::target}, {"subject title", kind::target}, {"subject titles", kind::target},
    {"query length", kind::value}, {"subject length", kind::value}, {"evalue", kind::value},
    {"bit score", kind::value}, {"score", kind::value}, {"alignment length", kind::value},
    {"% identity", kind::value}, {"identical", kind::value}, {"mismatches", kind::value},
    {"positives", kind::value}, {"gap opens", kind::value}, {"gaps", kind::value}, {"% positives", kind::value},
    {"query frame", kind::value}, {"sbjct frame", kind::value}, {"% query coverage per subject", kind::value},
    {"% query coverage per hsp", kind::value}, {"% query coverage per uniq subject", kind::value},
    {"q. start", kind::position}, {"q. end", kind::position}, {"s. start", kind::position},
    {"s. end", kind::position}, {"query seq", kind::other}, {"subject seq", kind::other},
    {"query/sbjct frames", kind::other}, {"BTOP", kind::other}, {"subject strand", kind::other},
}};

// Names not in kColumns, such as DIAMOND's descriptions, give unknown, which the check lets pass.
kind kind_of(std::string_view column) {
  for (const named_kind& c : kColumns) {
    if (c.name == column) return c.what;
  }
  return kind::unknown;
}

std::vector<std::string_view> columns_of(std::string_view header) {
  std::vector<std::string_view> columns;
  // The header must begin with kHeaderStart, as is_fields_header checks; a shorter one makes
  // substr throw std::out_of_range.
  std::string_view rest = header.substr(kHeaderStart.size());
  while (!rest.empty()) {
    // Only ", " separates, so a trailing ", " leaves an empty rest that ends the loop without
    // adding an empty column.
    const std::size_t comma = rest.find(", ");
    columns.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
  return columns;
}

// The first column named `name`, or of kind `wanted` when `name` is empty; -1 if none.
int find_column(const std::vector<std::string_view>& columns, kind wanted, std::string_view name = {}) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (name.empty() ? kind_of(columns[k]) == wanted : columns[k] == name) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

bool is_fields_header(std::string_view line) { return line.substr(0, kHeaderStart.size()) == kHeaderStart; }

header_check check_fields_header(std::string_view header, const int (&fields)[4]) {
  const std::vector<std::string_view> columns = columns_of(header);
  struct wanted_field {
    kind wanted;
    std::string_view read_as;
    std::string_view best;  // the column to read instead, by name; empty: the first of `wanted`
  };
  static constexpr wanted_field kWanted[4] = {{kind::query, "the read name", ""},
                                              {kind::value, "a value", "% identity"},
                                              {kind::value, "a value", "evalue"},
                                              {kind::target, "the target", ""}};
  header_check check;
  int fixed[4];
  bool all_fixed = true;
  for (int k = 0; k < 4; ++k) {
    const wanted_field& w = kWanted[k];
    const auto field = static_cast<std::size_t>(fields[k]);
    // A field past the last column, or a negative one made huge by the cast, reads as an empty
    // column, which is always a fault.
    const std::string_view column = field < columns.size() ? columns[field] : std::string_view();
    fixed[k] = fields[k];
    const kind found = kind_of(column);
    if (!column.empty() && (found == kind::unknown || found == w.wanted)) continue;
    // The same field for both values is one fault.
    if (!(k == 2 && fields[2] == fields[1])) check.faults.push_back({fields[k] + 1, column, w.read_as});
    // The named best column is tried first, then the first of the wanted kind. With BLAST's std
    // header and fields {0,6,10,1}, column 6 "q. start" is a position, so the fault is {7, "q.
    // start", "a value"} and fixed[1] becomes 2 ("% identity"). Columns 10 (evalue) and 1 (subject
    // acc.ver) pass, giving "1,3,11,2".
    fixed[k] = find_column(columns, w.wanted, w.best);
    if (fixed[k] < 0) fixed[k] = find_column(columns, w.wanted);
    all_fixed = all_fixed && fixed[k] >= 0;
  }
  // No suggestion when the header agrees, or when some faulty field has no column of its kind to
  // move to.
  if (check.faults.empty() || !all_fixed) return check;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) check.fields += ',';
    check.fields += std::to_string(fixed[k] + 1);
  }
  // The numbers count from 1, and a list equal to kStdFields is given as "std".
  if (check.fields == kStdFields) check.fields = "std";
  return check;
}

}  // namespace pairhits
