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

// The values of the two value columns, as the loader has read them
// already: a rule on one of them reads no more.
struct read_values {
  double col3;
  double col7;
  bool whole3;
  bool whole7;
};

// The rules as one thread applies them, with memos of each column's
// recent texts (a table's identities, scores and lengths repeat).
class RuleReader {
 public:
  explicit RuleReader(const hit_rules& rules);

  // Whether a complete line passes every threshold; `fields` are its fields
  // as split under `format`, `values` its value columns' numbers (a column
  // that is one of these is not looked for in the line).
  bool passes(padded_view line, const hit_fields& fields, const line_format& format, const read_values& values);
  // The line's rank.
  hit_rank rank(padded_view line, const hit_fields& fields, const line_format& format, const read_values& values);

 private:
  double value(padded_view line, const hit_fields& fields, const line_format& format, const read_values& values,
               int k, NumberMemo& memo, bool& number);
  const hit_rules& rules_;
  std::unique_ptr<NumberMemo[]> memos_;  // one per threshold, then the score's and the e-value's
};

}  // namespace pairhits
