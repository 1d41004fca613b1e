/*
 * Builds the texts of the files written beside the report from a PairTotals tally: the MultiQC
 * summary, the pairs-per-target table and the tidy report's header, plus the sample name taken
 * from a path. Each function returns one whole string and writes nothing itself.
 */
#include "report/pair_files.h"

#include <string_view>

namespace pairhits {

namespace {

// The size check comes first so that substr never starts past the end; an empty `end` matches any
// string.
bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

std::string summary_text(const std::string& sample, const PairTotals& totals, unsigned long long hit_lines,
                         unsigned long long skipped_lines, const unsigned long long* filtered_lines) {
  std::string names = "Sample\tread_names";
  std::string values = sample + "\t" + std::to_string(totals.read_names());
  for (std::size_t k = 0; k < kPairClasses; ++k) {
    names += std::string("\t") + kPairClassNames[k];
    values += "\t" + std::to_string(totals.classes[k]);
  }
  // A null `filtered_lines` still fills its slot with 0 so the array can be built; the loop then
  // drops that column, keeping the order hit_lines, skipped_lines, filtered_lines, report_lines,
  // targets.
  const std::pair<const char*, unsigned long long> more[] = {{"hit_lines", hit_lines},
                                                              {"skipped_lines", skipped_lines},
                                                              {"filtered_lines", filtered_lines ? *filtered_lines : 0},
                                                              {"report_lines", totals.report_lines},
                                                              {"targets", totals.targets.size()}};
  for (const auto& [name, value] : more) {
    if (filtered_lines == nullptr && std::string_view(name) == "filtered_lines") continue;
    names += std::string("\t") + name;
    values += "\t" + std::to_string(value);
  }
  return "# id: 'pairhits'\n"
         "# section_name: 'pairhits'\n"
         "# description: 'how the read names paired'\n"
         "# plot_type: 'generalstats'\n" +
         names + "\n" + values + "\n";
}

std::string counts_text(const PairTotals& totals) {
  std::string text = "target\tpairs\tunique_pairs\n";
  // by_pairs gives the largest pair counts first, ties in byte order of the target text.
  for (const auto& [target, counts] : totals.by_pairs()) {
    text += target + "\t" + std::to_string(counts.pairs) + "\t" + std::to_string(counts.unique) + "\n";
  }
  return text;
}

std::string tidy_header(const report_outputs& outputs) {
  const std::string& a = outputs.value_names[0];
  const std::string& b = outputs.value_names[1];
  // With the default names this gives "read\ttarget\tpident_1\tpident_2\tevalue_1\tevalue_2\n".
  return "read\ttarget\t" + a + "_1\t" + a + "_2\t" + b + "_1\t" + b + "_2\n";
}

std::string sample_of(const std::string& path) {
  // Without a '/', the whole path is the name.
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  for (const std::string_view end : {"_mqc.tsv", ".tsv", ".txt"}) {
    // Only the first matching ending is cut, "_mqc.tsv" before ".tsv", so "s_mqc.tsv" gives "s"; a
    // name that is only the ending, such as ".tsv", is kept whole.
    if (ends_with(name, end) && name.size() > end.size()) {
      name = name.substr(0, name.size() - end.size());
      break;
    }
  }
  // These bytes would break the summary's single TAB-separated row.
  for (char& c : name) {
    if (c == '\t' || c == '\n' || c == '\r') c = '_';
  }
  return name;
}

}  // namespace pairhits
