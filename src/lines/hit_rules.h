// The rules that choose which hits count, applied to each complete line
// before it is filed: thresholds on its columns, and the rank by which
// --keep best chooses among a target's hits.
//
// - A line passes a threshold when its column reads wholly as a number
//   (parse_number) that is not NaN and lies on the threshold's side of it,
//   the threshold itself included. A line that fails any is as if it were
//   not in the table: the mate its name field moved stays moved, but it
//   makes no record and takes no target's place.
// - A hit's rank is its bit score, then its e-value: the higher score wins,
//   then the lower e-value; equal ranks keep the hit seen first. A score
//   that is not wholly a number ranks below every number, and such an
//   e-value above every one.
#pragma once

#include <vector>

#include "base/hit_rank.h"
#include "base/read_ahead.h"
#include "lines/line_rules.h"

namespace pairhits {

struct threshold {
  int field;         // from 0
  bool at_least;     // a minimum; else a maximum
  double bound;      // in the column's own unit (a share for fraction columns)
};

struct hit_rules {
  std::vector<threshold> thresholds;
  bool keep_best = false;
  int score_field = -1;   // with keep_best, from 0
  int evalue_field = -1;

  bool filters() const { return !thresholds.empty(); }
  bool active() const { return filters() || keep_best; }
  // The largest field the rules read, from 0, or -1.
  int last_field() const;

  // Whether a complete line passes every threshold; `fields` are its fields
  // as split under `format` (its values are used where they are the column).
  bool passes(padded_view line, const hit_fields& fields, const line_format& format) const;
  // The line's rank.
  hit_rank rank(padded_view line, const hit_fields& fields, const line_format& format) const;
};

}  // namespace pairhits
