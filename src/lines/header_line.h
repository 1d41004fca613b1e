// A first line of column words, as tables written by DIAMOND (--header
// simple), MMseqs2 (--format-mode 4), csvtk or pandas begin with:
// "qseqid<TAB>sseqid<TAB>pident...". It names columns; it is no hit, and a
// run passes over it without a word, as it passes over '#' comments.
//
// The rule: a table's first line that is neither empty nor a '#' line is a
// header line when its name field (as the run's fields say) is one of the
// words the search tools write for the query column, in any case, and
// neither value field it has reads as a number. A hit line whose name
// field is such a word has numbers where its values belong, so no line
// that is both is lost.
#pragma once

#include <array>
#include <string_view>

#include "base/read_ahead.h"
#include "lines/line_rules.h"

namespace pairhits {

// The words for the query column: BLAST's -outfmt words and their
// descriptions, DIAMOND's, MMseqs2's --format-output words.
inline constexpr std::array<std::string_view, 12> kQueryColumnWords = {
    "qseqid",   "qacc",          "qaccver",    "qgi",      "query",   "qheader",
    "query id", "query acc.ver", "query acc.", "query gi", "qtitle",  "query title"};

// Whether `text` is wholly a number as strtod reads it: something read,
// and nothing after it but blanks.
bool reads_as_number(std::string_view text);

// Whether `line` is a header line of column words under `format`.
bool is_header_line(padded_view line, const line_format& format);

// Watches for a table's header line: only its first line that is neither
// empty nor a '#' line is looked at.
class HeaderWatch {
 public:
  // A new table begins.
  void begin() { pending_ = true; }
  bool pending() const { return pending_; }
  // Whether `line`, the next of the table, is its header line.
  bool is_header(padded_view line, const line_format& format) {
    if (!pending_ || line.size() == 0 || line.data()[0] == '#') return false;
    pending_ = false;
    return is_header_line(line, format);
  }

 private:
  bool pending_ = true;
};

}  // namespace pairhits
