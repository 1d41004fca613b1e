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

// The files beside the report, by their plain rules: each name's class
// from its two lists, pairs per target, the names that did not pair, and
// the report one value per column.
struct model_files {
  std::string tidy;      // without its header line
  std::string counts;    // with its header line
  std::string unpaired;
  std::string figures;   // the summary's row of values, less the sample
};

inline model_files model_pair_files(const model_reads& reads, long hit_lines, long skipped_lines) {
  model_files f;
  long classes[4] = {};  // concordant, discordant, mate 1 only, mate 2 only
  long report_lines = 0;
  std::map<std::string, std::pair<long, long>> targets;  // pairs, unique pairs
  for (const auto& [name, lists] : reads) {
    std::vector<std::string> common;
    for (const model_hit& a : lists.first) {
      for (const model_hit& b : lists.second) {
        if (a.target != b.target) continue;
        common.push_back(a.target);
        char numbers[200];
        std::snprintf(numbers, sizeof numbers, "\t%g\t%g\t%g\t%g\n", a.col3, b.col3, a.col7, b.col7);
        f.tidy += name + "\t" + a.target + numbers;
      }
    }
    for (const std::string& t : common) {
      ++targets[t].first;
      if (common.size() == 1) ++targets[t].second;
    }
    report_lines += static_cast<long>(common.size());
    const int c = !common.empty() ? 0 : !lists.first.empty() && !lists.second.empty() ? 1 : !lists.first.empty() ? 2 : 3;
    ++classes[c];
    const char* why[] = {"", "discordant", "mate1_only", "mate2_only"};
    if (c != 0) f.unpaired += name + "\t" + why[c] + "\n";
  }
  std::vector<std::pair<std::string, std::pair<long, long>>> sorted(targets.begin(), targets.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second.first != b.second.first ? a.second.first > b.second.first : a.first < b.first;
  });
  f.counts = "target\tpairs\tunique_pairs\n";
  for (const auto& [t, n] : sorted) f.counts += t + "\t" + std::to_string(n.first) + "\t" + std::to_string(n.second) + "\n";
  const long figures[] = {classes[0] + classes[1] + classes[2] + classes[3], classes[0], classes[1], classes[2],
                          classes[3], hit_lines, skipped_lines, report_lines, static_cast<long>(targets.size())};
  for (const long n : figures) f.figures += "\t" + std::to_string(n);
  return f;
}

}  // namespace pairhits
