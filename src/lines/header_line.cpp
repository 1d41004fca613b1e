/*
 * Tells a table's first line of column words from a hit line. The line is cut by the plain field
 * rule only as far as the format's fields need; then its name field must equal a query-column word
 * in any case, and neither value field may read as a number.
 */
#include "lines/header_line.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "numbers/numbers.h"

namespace pairhits {

namespace {

bool same_words(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool reads_as_number(std::string_view text) {
  // c_str gives parse_number a terminated copy of the view.
  const std::string copy(text);
  bool whole = false;
  parse_number(copy.c_str(), copy.size(), whole);
  return whole;
}

bool is_header_line(padded_view line, const line_format& format) {
  // The fields as the plain rule reads them, up to the last one wanted.
  std::string_view name, col3, col7;
  const std::string_view text = line.text();
  int count = 0;
  const int needed = format.fields_needed();
  std::string_view field;
  // Splitting stops at fields_needed(), so the rest of a long line is not cut; fields the line
  // lacks stay empty.
  for (std::size_t i = 0; count < needed && next_plain_field(text, i, field);) {
    if (count == format.name) name = field;
    if (count == format.col3) col3 = field;
    if (count == format.col7) col7 = field;
    ++count;
  }
  const bool query_word = std::any_of(kQueryColumnWords.begin(), kQueryColumnWords.end(),
                                      [&](std::string_view word) { return same_words(name, word); });
  return query_word && !reads_as_number(col3) && !reads_as_number(col7);
}

}  // namespace pairhits
