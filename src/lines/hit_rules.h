// The rules that choose which hits count, applied to each complete line
// before it is filed: thresholds on its columns, and the rank by which
// --keep best chooses among a target's hits (base/hit_rank.h).
//
// - A line passes a threshold when its column reads wholly as a number
//   (parse_number) that is not NaN and lies on the threshold's side of it,
//   the threshold itself included; a line without the column fails. A line
//   that fails any is as if it were not in the table: the mate its name
//   field moved stays moved, but it makes no record and takes no target's
//   place.
// - A hit's rank is its bit score, then its e-value. A score that is not
//   wholly a number ranks below every number, and such an e-value above
//   every one.
#pragma once

#include <memory>
#include <vector>

#include "base/hit_rank.h"
#include "base/read_ahead.h"
#include "lines/line_rules.h"
#include "numbers/numbers.h"

namespace pairhits {

struct threshold {
  int field;      // from 0
  bool at_least;  // a minimum; else a maximum
  double bound;   // in the column's own unit (a share for fraction columns)
};

struct hit_rules {
  std::vector<threshold> thresholds;
  bool keep_best = false;
  int score_field = -1;  // with keep_best, from 0
  int evalue_field = -1;

  bool filters() const { return !thresholds.empty(); }
  bool active() const { return filters() || keep_best; }
};

// The rules as one thread applies them, with memos of each column's
// recent texts (a table's identities, scores and lengths repeat).
class RuleReader {
 public:
  // `col3` and `col7` are the memos the caller converts the value columns
  // with: a rule on one of those columns converts through them, so that the
  // caller's conversion of the same field finds it done.
  RuleReader(const hit_rules& rules, NumberMemo& col3, NumberMemo& col7);

  // Whether a complete line passes every threshold; `fields` are its fields
  // as split under `format` (a column that is one of those located is not
  // looked for in the line; a column after them is looked for from there).
  bool passes(padded_view line, const hit_fields& fields, const line_format& format);
  // The line's rank, but for its e-value when that is `format.col7`'s,
  // which the caller converts anyway (hit_rank::evalue_of).
  hit_rank rank(padded_view line, const hit_fields& fields, const line_format& format);
  bool evalue_is_col7(const line_format& format) const { return rules_.evalue_field == format.col7; }
  // Whether every line passes and rank() is a score read from field 8 (the
  // best hit in the default layout, with no threshold), when the split
  // located that field and the e-value is the caller's col7.
  bool ranks_by_field8() const {
    return rules_.keep_best && rules_.thresholds.empty() && rules_.score_field == kField8;
  }
  // That score, of a located field 8.
  double score_of_field8(padded_view field8) {
    bool number;
    const double score = score_memo().convert(field8, number);
    return hit_rank::score_of(score, number);
  }

 private:
  double value(padded_view line, const hit_fields& fields, const line_format& format, int k, NumberMemo& memo,
               bool& number);
  NumberMemo& score_memo() { return memos_[rules_.thresholds.size()]; }
  const hit_rules& rules_;
  NumberMemo& col3_;
  NumberMemo& col7_;
  std::unique_ptr<NumberMemo[]> memos_;  // one per threshold, then the score's and the e-value's
};

}  // namespace pairhits
