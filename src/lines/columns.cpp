/*
 * Maps the words that search tools use for tabular columns onto rows of kWords, each telling what
 * the column measures and whether it is a 0-to-1 share. parse_columns reads a --columns text
 * through pieces and add_words. layout_of_table reads a table's own "# Fields:" line or first line
 * of column words. same_layout compares two layouts position by position. A column keeps its row's
 * index in column::word, so a word is identified by its place in kWords, and every lookup is a
 * case-insensitive linear scan that takes the first match.
 */
#include "lines/columns.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pairhits {

namespace {

// One known word: the word --columns takes, BLAST's and DIAMOND's descriptions of it (empty when
// that tool has none, and then never matched), what it measures, and whether its values are shares
// from 0 to 1 rather than percentages.
struct known_word {
  std::string_view word;
  std::string_view blast;    // its description in BLAST's "# Fields:" line, if BLAST has it
  std::string_view diamond;  // in DIAMOND's (--header verbose), if DIAMOND has it
  quantity what;
  bool fraction;
  bool mmseqs_only;  // a --format-output word of MMseqs2 that BLAST and DIAMOND lack
};

using q = quantity;
// Words that two tools share mean the same there and are listed once.
constexpr known_word kWords[] = {
    {"qseqid", "query id", "Query ID", q::query, false, false},
    {"qgi", "query gi", "", q::query, false, false},
    {"qacc", "query acc.", "", q::query, false, false},
    {"qaccver", "query acc.ver", "", q::query, false, false},
    {"qtitle", "", "Query title", q::query, false, false},
    {"qlen", "query length", "Query length", q::other, false, false},
    {"sseqid", "subject id", "Subject ID", q::subject, false, false},
    {"sallseqid", "subject ids", "", q::subject, false, false},
    {"sgi", "subject gi", "", q::subject, false, false},
    {"sallgi", "subject gis", "", q::subject, false, false},
    {"sacc", "subject acc.", "", q::subject, false, false},
    {"saccver", "subject acc.ver", "", q::subject, false, false},
    {"sallacc", "subject accs.", "", q::subject, false, false},
    {"stitle", "subject title", "Subject title", q::subject, false, false},
    {"salltitles", "subject titles", "", q::other, false, false},
    {"slen", "subject length", "Subject length", q::other, false, false},
    {"qstart", "q. start", "Start of alignment in query", q::other, false, false},
    {"qend", "q. end", "End of alignment in query", q::other, false, false},
    {"sstart", "s. start", "Start of alignment in subject", q::other, false, false},
    {"send", "s. end", "End of alignment in subject", q::other, false, false},
    {"qseq", "query seq", "", q::other, false, false},
    {"sseq", "subject seq", "", q::other, false, false},
    {"evalue", "evalue", "Expected value", q::evalue, false, false},
    {"bitscore", "bit score", "Bit score", q::bitscore, false, false},
    {"score", "score", "Raw score", q::other, false, false},
    {"length", "alignment length", "Alignment length", q::length, false, false},
    {"pident", "% identity", "Percentage of identical matches", q::identity, false, false},
    {"nident", "identical", "Number of identical matches", q::other, false, false},
    {"mismatch", "mismatches", "Number of mismatches", q::other, false, false},
    {"positive", "positives", "Number of positive-scoring matches", q::other, false, false},
    {"gapopen", "gap opens", "Number of gap openings", q::other, false, false},
    {"gaps", "gaps", "Total number of gaps", q::other, false, false},
    {"ppos", "% positives", "Percentage of positive-scoring matches", q::other, false, false},
    {"frames", "query/sbjct frames", "", q::other, false, false},
    {"qframe", "query frame", "", q::other, false, false},
    {"sframe", "sbjct frame", "", q::other, false, false},
    {"btop", "BTOP", "", q::other, false, false},
    {"staxid", "subject tax id", "", q::other, false, false},
    {"staxids", "subject tax ids", "", q::other, false, false},
    {"ssciname", "subject sci name", "", q::other, false, false},
    {"sscinames", "subject sci names", "", q::other, false, false},
    {"scomname", "subject com name", "", q::other, false, false},
    {"scomnames", "subject com names", "", q::other, false, false},
    {"sblastnames", "subject blast names", "", q::other, false, false},
    {"sskingdoms", "subject super kingdoms", "", q::other, false, false},
    {"sstrand", "subject strand", "", q::other, false, false},
    {"qcovs", "% query coverage per subject", "", q::qcov, false, false},
    {"qcovhsp", "% query coverage per hsp", "Query coverage per HSP", q::qcov, false, false},
    {"qcovus", "% query coverage per uniq subject", "", q::other, false, false},
    {"scovhsp", "", "Subject coverage per HSP", q::other, false, false},
    {"full_qseq", "", "", q::other, false, false},
    {"full_sseq", "", "", q::other, false, false},
    {"qseq_translated", "", "", q::other, false, false},
    {"qstrand", "", "", q::other, false, false},
    {"cigar", "", "", q::other, false, false},
    {"skingdoms", "", "", q::other, false, false},
    {"sphylums", "", "", q::other, false, false},
    {"approx_pident", "", "", q::other, false, false},
    {"corrected_bitscore", "", "", q::other, false, false},
    {"qqual", "", "", q::other, false, false},
    {"query", "", "", q::query, false, true},
    {"qheader", "", "", q::query, false, true},
    {"target", "", "", q::subject, false, true},
    {"theader", "", "", q::subject, false, true},
    {"fident", "", "", q::identity, true, true},
    {"alnlen", "", "", q::length, false, true},
    {"bits", "", "", q::bitscore, false, true},
    {"raw", "", "", q::other, false, true},
    {"tstart", "", "", q::other, false, true},
    {"tend", "", "", q::other, false, true},
    {"tlen", "", "", q::other, false, true},
    {"tseq", "", "", q::other, false, true},
    {"qaln", "", "", q::other, false, true},
    {"taln", "", "", q::other, false, true},
    {"tframe", "", "", q::other, false, true},
    {"qcov", "", "", q::qcov, true, true},
    {"tcov", "", "", q::other, true, true},
    {"qset", "", "", q::other, false, true},
    {"qsetid", "", "", q::other, false, true},
    {"tset", "", "", q::other, false, true},
    {"tsetid", "", "", q::other, false, true},
    {"taxid", "", "", q::other, false, true},
    {"taxname", "", "", q::other, false, true},
    {"taxlineage", "", "", q::other, false, true},
    {"qorfstart", "", "", q::other, false, true},
    {"qorfend", "", "", q::other, false, true},
    {"torfstart", "", "", q::other, false, true},
    {"torfend", "", "", q::other, false, true},
};

// Equal ignoring case, byte by byte; the cast to unsigned char keeps bytes above 127 a valid
// argument to std::tolower.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The name is the row's word and word is k, so columns from any source can be compared by index in
// same_layout.
column column_of(int k) {
  const known_word& w = kWords[k];
  return column{std::string(w.word), w.what, w.fraction, k};
}

// The known word `word` names (any case), or -1.
int word_index(std::string_view word) {
  for (int k = 0; k < static_cast<int>(std::size(kWords)); ++k) {
    if (same_text(kWords[k].word, word)) return k;
  }
  return -1;
}

// The known word a "# Fields:" description names, or -1.
int description_index(std::string_view text) {
  for (int k = 0; k < static_cast<int>(std::size(kWords)); ++k) {
    const known_word& w = kWords[k];
    // An empty description is skipped, so an empty "# Fields:" item gives -1 rather than the first
    // row that lacks a description.
    if ((!w.blast.empty() && same_text(w.blast, text)) || (!w.diamond.empty() && same_text(w.diamond, text))) {
      return k;
    }
  }
  return -1;
}

// Blanks and tabs go from both ends, a carriage return only from the end, so the last piece of a
// CRLF line loses its '\r'.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The pieces of `text` between `separators`, empty ones kept when `keep_empty`.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separators, bool keep_empty) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The loop runs on to i == size so that the text's end closes the last piece: "a,,b" cut at ","
  // gives "a", "", "b" when keep_empty and "a", "b" otherwise, and empty text gives one empty
  // piece or none.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && separators.find(text[i]) == std::string_view::npos) continue;
    const std::string_view piece = trim(text.substr(start, i - start));
    if (keep_empty || !piece.empty()) out.push_back(piece);
    start = i + 1;
  }
  return out;
}

bool add_words(const std::vector<std::string_view>& words, column_layout& layout, std::string& bad) {
  for (const std::string_view word : words) {
    // Only the exact "?" and "std" are special; unlike other words they are not matched in any
    // case, so "STD" is looked up as a word and fails.
    if (word == "?") {  // a column the run need not know
      layout.columns.push_back(column{});
      continue;
    }
    if (word == "std") {
      std::string ignored;
      // All twelve std words are in kWords, so this expansion cannot fail and its bad word is
      // dropped; "std" expands the same way inside a comma-separated list.
      add_words(pieces(kStdColumnWords, " ", false), layout, ignored);
      continue;
    }
    const int k = word_index(word);
    // Stops at the first unknown word: the caller gets it in bad, and layout keeps the columns
    // pushed before it.
    if (k < 0) {
      bad = std::string(word);
      return false;
    }
    layout.columns.push_back(column_of(k));
  }
  return true;
}

}  // namespace

int column_layout::find(std::string_view word) const {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    // Nameless columns ("?" or unknown descriptions) are skipped, so no word finds them.
    if (!columns[k].name.empty() && same_text(columns[k].name, word)) return static_cast<int>(k);
  }
  return -1;
}

int column_layout::first_of(quantity what) const {
  // By position: with "qseqid sseqid qcovs qcovhsp", first_of(qcov) is 2; first_of(other) also
  // finds the unknown columns.
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].what == what) return static_cast<int>(k);
  }
  return -1;
}

std::string column_layout::names() const {
  std::string out;
  // Unknown columns become "?", which parse_columns reads back as an unknown column, e.g. "qseqid
  // ? evalue".
  for (const column& c : columns) out += (out.empty() ? "" : " ") + (c.name.empty() ? std::string("?") : c.name);
  return out;
}

bool parse_columns(std::string_view text, column_layout& layout, std::string& bad) {
  layout.columns.clear();
  // Any comma selects MMseqs2's form. Pieces are then cut at commas only and trimmed, so "query,
  // target" is two words. Empty pieces are kept, and an empty piece, such as the one after a
  // trailing comma, names no known word and fails.
  const bool mmseqs = text.find(',') != std::string_view::npos;
  std::vector<std::string_view> words = pieces(text, mmseqs ? "," : " \t", mmseqs);
  // A leading "6" or "7" is dropped only in the blank-separated form, so "6" alone leaves no words
  // and fails with the whole text in bad, as empty text does.
  if (!mmseqs && !words.empty() && (words.front() == "6" || words.front() == "7")) words.erase(words.begin());
  if (words.empty()) {
    bad = std::string(text);
    return false;
  }
  return add_words(words, layout, bad);
}

column_layout layout_of_table(std::string_view text) {
  column_layout layout;
  // Line by line: only the lines before the first hit line are read, and
  // the text may be a whole read-ahead buffer.
  for (std::size_t at = 0; at < text.size();) {
    // npos is clamped to the size, so a last line without '\n' is still read; at then passes the
    // end and stops the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view raw = text.substr(at, end - at);
    at = end + 1;
    const std::string_view line = raw.substr(0, raw.size() - (raw.ends_with('\r') ? 1 : 0));
    if (line.empty()) continue;
    if (line.front() == '#') {
      constexpr std::string_view kFields = "# Fields:";
      if (!line.starts_with(kFields)) continue;
      // Pieces are trimmed and empty ones kept, so every item keeps its position; an item whose
      // description is unknown becomes a nameless column rather than being dropped.
      std::vector<std::string_view> items = pieces(line.substr(kFields.size()), ",", true);
      if (!items.empty() && items.back().empty()) items.pop_back();  // DIAMOND ends the line with ", "
      for (const std::string_view item : items) {
        const int k = description_index(item);
        layout.columns.push_back(k >= 0 ? column_of(k) : column{});
      }
      // A "# Fields:" line with no items gives no columns, so the layout is not known; one whose
      // items are all unknown is known, with every column nameless.
      return layout;
    }
    // The first hit line, or a line of column words.
    bool query = false;
    // Empty fields between tabs are dropped, and any field that is no known word, as in a hit
    // line, gives no layout at once.
    for (const std::string_view word : pieces(line, "\t", false)) {
      const int k = word_index(word);
      if (k < 0) return {};
      column c = column_of(k);
      // The table's spelling replaces the row's, so find and names() show "QSEQID" as the table
      // writes it.
      c.name = std::string(word);
      query = query || c.what == quantity::query;
      layout.columns.push_back(c);
    }
    // A query column anywhere will do: "evalue<TAB>qseqid" gives a layout, "evalue<TAB>bitscore"
    // does not.
    return query ? layout : column_layout{};
  }
  return {};
}

bool same_layout(const column_layout& a, const column_layout& b) {
  if (a.columns.size() != b.columns.size()) return false;
  for (std::size_t k = 0; k < a.columns.size(); ++k) {
    const column& x = a.columns[k];
    const column& y = b.columns[k];
    if (x.word < 0 || y.word < 0 || x.word == y.word) continue;
    // Different words agree only when both measure the same quantity other than other, on the same
    // scale: qseqid and qaccver agree, but pident and fident (percentage against share) do not,
    // and neither do qstart and qend.
    if (x.what == quantity::other || x.what != y.what || x.fraction != y.fraction) return false;
  }
  return true;
}

std::string known_column_words() {
  std::string blast = "std";
  std::string mmseqs = "; and MMseqs2's, separated by commas, these and";
  for (const known_word& w : kWords) {
    // Each word goes to one list by mmseqs_only, in kWords order, giving "std qseqid qgi ...
    // qqual; and MMseqs2's, separated by commas, these and query qheader ... torfend".
    std::string& list = w.mmseqs_only ? mmseqs : blast;
    list.append(" ").append(w.word);
  }
  return blast.append(mmseqs);
}

}  // namespace pairhits
