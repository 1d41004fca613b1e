#include "lines/hit_rules.h"

#include <cmath>

namespace pairhits {

namespace {

// Field `k` (from 0) of a complete line by the plain rules (a run of TABs is
// one separator; TABs at the start begin no field), or an empty view when
// the line has no such field. The view may run on past the line's end, an
// LF (no line holds one). The scan starts after the nearest field the split
// located before it.
[[gnu::noinline]] padded_view walk_to_field(padded_view line, const hit_fields& fields, const line_format& format,
                                            int k) {
  int n = -1;
  std::size_t i = 0;
  const auto start_after = [&](int at, padded_view view) {
    if (at < k && at > n && view.size() > 0) {
      n = at;
      i = static_cast<std::size_t>(view.data() - line.data()) + view.size();
    }
  };
  start_after(format.col3, fields.col3);
  start_after(format.col7, fields.col7);
  start_after(format.target, fields.target);
  start_after(kField8, fields.field8);
  const std::string_view text = line.text();
  std::string_view field;
  for (++n; next_plain_field(text, i, field); ++n) {
    if (n == k) return line.part(static_cast<std::size_t>(field.data() - text.data()), field.size());
  }
  return {};
}

// The same, inline where the split located the field (the default layout's
// value columns and bit score, the common case of a rank).
[[gnu::always_inline]] inline padded_view field_at(padded_view line, const hit_fields& fields,
                                                   const line_format& format, int k) {
  if (k == format.col3 && fields.col3.size() > 0) return fields.col3;
  if (k == format.col7 && fields.col7.size() > 0) return fields.col7;
  if (k == format.target && fields.target.size() > 0) return fields.target;
  if (k == kField8 && fields.field8.size() > 0) return fields.field8;
  return walk_to_field(line, fields, format, k);
}

}  // namespace

RuleReader::RuleReader(const hit_rules& rules, NumberMemo& col3, NumberMemo& col7)
    : rules_(rules), col3_(col3), col7_(col7), memos_(std::make_unique<NumberMemo[]>(rules.thresholds.size() + 2)) {}

[[gnu::always_inline]] inline double RuleReader::value(padded_view line, const hit_fields& fields,
                                                      const line_format& format, int k, NumberMemo& memo,
                                                      bool& number) {
  const padded_view field = field_at(line, fields, format, k);
  number = false;
  if (field.size() == 0) return 0;
  // The byte after a field is a TAB or the line's end, both readable.
  NumberMemo& m = k == format.col3 ? col3_ : k == format.col7 ? col7_ : memo;
  const double v = m.convert(field, number);
  number = number && !std::isnan(v);
  return v;
}

bool RuleReader::passes(padded_view line, const hit_fields& fields, const line_format& format) {
  for (std::size_t i = 0; i < rules_.thresholds.size(); ++i) {
    const threshold& t = rules_.thresholds[i];
    bool number;
    const double v = value(line, fields, format, t.field, memos_[i], number);
    if (!number || (t.at_least ? v < t.bound : v > t.bound)) return false;
  }
  return true;
}

hit_rank RuleReader::rank(padded_view line, const hit_fields& fields, const line_format& format) {
  const std::size_t n = rules_.thresholds.size();
  bool number;
  hit_rank r;
  const double score = value(line, fields, format, rules_.score_field, score_memo(), number);
  r.score = hit_rank::score_of(score, number);
  if (!evalue_is_col7(format)) {
    const double evalue = value(line, fields, format, rules_.evalue_field, memos_[n + 1], number);
    r.evalue = hit_rank::evalue_of(evalue, number);
  }
  return r;
}

}  // namespace pairhits
