// What a report leaves out, counted as it is written: each read name's
// class (its two mates' hits have a target in common, or not, or only one
// mate has hits), the pairs per target, and the names that did not pair.
//
// A tally is filled by one thread, record after record in name order; the
// tallies of several threads are added into one `PairTotals`, targets
// merged by their text, since each shard keeps its own copy of a text.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/read_table.h"
#include "index/records.h"

namespace pairhits {

enum class pair_class { concordant, discordant, mate1_only, mate2_only };
inline constexpr std::size_t kPairClasses = 4;
// The classes as the summary names them, and as the unpaired list does.
inline constexpr const char* kPairClassNames[kPairClasses] = {"pairs_concordant", "pairs_discordant", "mate1_only",
                                                             "mate2_only"};
inline constexpr const char* kUnpairedWhy[kPairClasses] = {"", "discordant", "mate1_only", "mate2_only"};

// A record's class from its lists. A record always has a hit of one mate.
inline pair_class classify(const elem& r, std::size_t pairs) {
  if (pairs > 0) return pair_class::concordant;
  if (r.n_hits1 > 0 && r.n_hits2 > 0) return pair_class::discordant;
  return r.n_hits1 > 0 ? pair_class::mate1_only : pair_class::mate2_only;
}

// Read names whose two mates both hit a target; those for which it is the
// only target both hit.
struct target_pairs {
  unsigned long long pairs = 0;
  unsigned long long unique = 0;
};

struct PairTotals {
  std::array<unsigned long long, kPairClasses> classes{};
  unsigned long long report_lines = 0;
  std::map<std::string, target_pairs> targets;  // by text

  unsigned long long read_names() const;
  // Targets by pairs, largest first, then by text in byte order.
  std::vector<std::pair<std::string, target_pairs>> by_pairs() const;
};

class RecordTally {
 public:
  // `unpaired`: whether to list the names that did not pair.
  explicit RecordTally(bool unpaired) : list_unpaired_(unpaired) {}

  // Called for each pair of the record being reported.
  void pair(const char* target) {
    last_ = &targets_[target];
    ++last_->pairs;
    ++pairs_;
  }
  // Called once a record's pairs are done.
  void record(const elem& r) {
    const pair_class c = classify(r, pairs_);
    ++classes_[static_cast<std::size_t>(c)];
    report_lines_ += pairs_;
    if (pairs_ == 1) ++last_->unique;
    if (c != pair_class::concordant && list_unpaired_) list(r.name, c);
    pairs_ = 0;
  }

  // The "NAME TAB WHY" lines of the records since the last take.
  std::vector<char>& unpaired() { return unpaired_; }

  // Adds this tally into `totals`: must run while the targets' texts live.
  void add_into(PairTotals& totals) const;

 private:
  void list(const char* name, pair_class c);

  bool list_unpaired_;
  std::size_t pairs_ = 0;
  target_pairs* last_ = nullptr;
  std::unordered_map<const char*, target_pairs> targets_;  // by pointer: one text, one pointer, in a shard
  std::array<unsigned long long, kPairClasses> classes_{};
  unsigned long long report_lines_ = 0;
  std::vector<char> unpaired_;
};

// Reports record r: line(a, b) for each pair, then files it in `tally`
// when there is one.
template <typename Line>
void report_record(const elem& r, RecordTally* tally, Line line) {
  if (tally == nullptr) {
    for_each_pair(r, line);
    return;
  }
  for_each_pair(r, [&](const hit& a, const hit& b) {
    line(a, b);
    tally->pair(a.target);
  });
  tally->record(r);
}

}  // namespace pairhits
