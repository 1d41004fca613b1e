/*
 * Sums and orders the totals for the summary and counts files, appends the unpaired list's lines,
 * and adds one thread's RecordTally into shared totals.
 */
#include "report/pair_tally.h"

#include <algorithm>
#include <cstring>

namespace pairhits {

// Each record adds one to exactly one class, so the classes' sum is the number of read names.
unsigned long long PairTotals::read_names() const {
  unsigned long long n = 0;
  for (const unsigned long long c : classes) n += c;
  return n;
}

std::vector<std::pair<std::string, target_pairs>> PairTotals::by_pairs() const {
  // Copying the map gives byte order by target text before the sort.
  std::vector<std::pair<std::string, target_pairs>> sorted(targets.begin(), targets.end());
  // The map gives byte order; a stable sort by pairs keeps it among equals.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second.pairs > b.second.pairs; });
  return sorted;
}

void RecordTally::list(const char* name, pair_class c) {
  const char* why = kUnpairedWhy[static_cast<std::size_t>(c)];
  const std::size_t n = std::strlen(name);
  const std::size_t w = std::strlen(why);
  const std::size_t at = unpaired_.size();
  // The line takes name, TAB, reason and newline: "r1" with "discordant" adds 2 + 1 + 10 + 1 = 14
  // bytes.
  unpaired_.resize(at + n + w + 2);
  char* o = unpaired_.data() + at;
  std::memcpy(o, name, n);
  o[n] = '\t';
  std::memcpy(o + n + 1, why, w);
  o[n + 1 + w] = '\n';
}

void RecordTally::add_into(PairTotals& totals) const {
  for (std::size_t k = 0; k < kPairClasses; ++k) totals.classes[k] += classes_[k];
  totals.report_lines += report_lines_;
  for (const auto& [target, counts] : targets_) {
    // The shard's pointer key becomes a string here, so entries with the same text from different
    // shards merge; operator[] starts a new target at zero.
    target_pairs& t = totals.targets[target];
    t.pairs += counts.pairs;
    t.unique += counts.unique;
  }
}

}  // namespace pairhits
