// Columns by name: what each column of a table holds, in the words the
// search tools use for them. BLAST's and DIAMOND's -outfmt words ("6 std
// staxids"), MMseqs2's --format-output words ("query,target,fident"), the
// descriptions of a "# Fields:" line (BLAST's "% identity", DIAMOND's
// "Percentage of identical matches") and a first line of column words all
// give a layout: the columns in order, each with what it measures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pairhits {

// What a column measures, for the thresholds and the best hit.
enum class quantity { other, query, subject, identity, evalue, bitscore, length, qcov };

struct column {
  std::string name;     // the word it goes by: the tool's word, or "" when the header's description is unknown
  quantity what = quantity::other;
  bool fraction = false;  // a share from 0 to 1 (MMseqs2's fident, qcov), not a percentage
  int word = -1;          // which known word, or -1
};

struct column_layout {
  std::vector<column> columns;
  bool known() const { return !columns.empty(); }
  // The index from 0 of the column named `word` (any case), or -1.
  int find(std::string_view word) const;
  // The index of the first column measuring `what`, or -1.
  int first_of(quantity what) const;
  // The columns' names, separated by blanks ("?" for unknown ones).
  std::string names() const;
};

// The table as --help shows it by default, and BLAST's 12 "std" columns.
inline constexpr char kDefaultColumnWords[] = "qseqid sseqid pident length mismatch gapopen evalue bitscore staxids";
inline constexpr char kStdColumnWords[] =
    "qseqid sseqid pident length mismatch gapopen qstart qend sstart send evalue bitscore";

// Reads --columns: -outfmt words separated by blanks, with or without a
// leading 6 or 7 and with "std" standing for its 12 words; or MMseqs2's
// words separated by commas; "?" for a column of any other kind (names()
// writes unknown columns so). False for a word that names no known column,
// which is then in `bad`.
bool parse_columns(std::string_view text, column_layout& layout, std::string& bad);

// The layout that a table names itself within its first lines `text`: the
// first "# Fields:" line before any hit line, or else a first line that is
// all column words (tab-separated) and begins with a query column. Not
// known when the table names none.
column_layout layout_of_table(std::string_view text);

// Whether two layouts describe the same columns; a column whose
// description is unknown agrees with any.
bool same_layout(const column_layout& a, const column_layout& b);

// Every word --columns knows: BLAST's and DIAMOND's, then MMseqs2's.
std::string known_column_words();

}  // namespace pairhits
