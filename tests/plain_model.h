// Pieces of the plain models that the run tests check pairhits against:
// the rules written as plainly as possible.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pairhits {

// The fields of a line as the plain models read them: maximal runs of
// bytes other than TAB.
inline std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line + "\t") {
    if (c != '\t') {
      field += c;
    } else if (!field.empty()) {
      fields.push_back(field);
      field.clear();
    }
  }
  return fields;
}

// Whether a field is wholly a number: strtod reads something, and leaves
// nothing after it but blanks.
inline bool model_number(const std::string& text) {
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end != text.c_str() &&
         text.find_first_not_of(" \t\n\v\f\r", static_cast<std::size_t>(end - text.c_str())) == std::string::npos;
}

// Whether a table's first line that is neither empty nor a '#' line, split
// into `fields`, is a header line of column words: its name field (q) a
// query column's word in any case, and neither value field (a, b) that it
// has wholly a number.
inline bool model_header(const std::vector<std::string>& fields, int q, int a, int b) {
  const auto field = [&](int k) { return k < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(k)] : ""; };
  std::string name = field(q);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::vector<std::string> words = {"qseqid",   "qacc",          "qaccver",    "qgi",      "query",  "qheader",
                                          "query id", "query acc.ver", "query acc.", "query gi", "qtitle", "query title"};
  return std::find(words.begin(), words.end(), name) != words.end() && !model_number(field(a)) &&
         !model_number(field(b));
}

// A hit a model keeps for one mate of one read.
struct model_hit {
  std::string target;
  double col3;
  double col7;
};

// Per read name, the kept hits of mate 1 and of mate 2, in first-seen order.
using model_reads = std::map<std::string, std::pair<std::vector<model_hit>, std::vector<model_hit>>>;

// The report: names in byte-wise order, one line per target both mates hit.
inline std::string model_report(const model_reads& reads) {
  std::string out;
  for (const auto& [name, lists] : reads) {
    for (const model_hit& a : lists.first) {
      for (const model_hit& b : lists.second) {
        if (a.target != b.target) continue;
        char numbers[200];
        std::snprintf(numbers, sizeof numbers, "\t%g,%g\t%g,%g\t", a.col3, b.col3, a.col7, b.col7);
        out += name + numbers + a.target + "\n";
      }
    }
  }
  return out;
}

}  // namespace pairhits
