#include "lines/hit_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "numbers/numbers.h"

namespace pairhits {

namespace {

// Field `k` (from 0) of a line by the plain rules: a run of TABs is one
// separator, and TABs at the line's start begin no field. Empty if the line
// has no such field.
std::string_view field_at(std::string_view text, int k) {
  std::size_t i = 0;
  for (int n = 0;; ++n) {
    while (i < text.size() && text[i] == kFieldSeparator) ++i;
    if (i == text.size()) return {};
    const std::size_t start = i;
    while (i < text.size() && text[i] != kFieldSeparator) ++i;
    if (n == k) return text.substr(start, i - start);
  }
}

// Column `k`'s value, and whether it reads wholly as a number that is not NaN.
double value_at(padded_view line, const hit_fields& fields, const line_format& format, int k, bool& number) {
  std::string_view text;
  if (k == format.col3 && fields.col3.size() > 0) {
    text = fields.col3.text();
  } else if (k == format.col7 && fields.col7.size() > 0) {
    text = fields.col7.text();
  } else {
    text = field_at(line.text(), k);
  }
  number = false;
  if (text.empty()) return 0;
  // The byte after a field is a TAB or the line's end, both readable.
  const double v = parse_number(text.data(), text.size(), number);
  number = number && !std::isnan(v);
  return v;
}

}  // namespace

int hit_rules::last_field() const {
  int last = keep_best ? std::max(score_field, evalue_field) : -1;
  for (const threshold& t : thresholds) last = std::max(last, t.field);
  return last;
}

bool hit_rules::passes(padded_view line, const hit_fields& fields, const line_format& format) const {
  for (const threshold& t : thresholds) {
    bool number;
    const double v = value_at(line, fields, format, t.field, number);
    if (!number || (t.at_least ? v < t.bound : v > t.bound)) return false;
  }
  return true;
}

hit_rank hit_rules::rank(padded_view line, const hit_fields& fields, const line_format& format) const {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  bool number;
  hit_rank r;
  r.score = value_at(line, fields, format, score_field, number);
  if (!number) r.score = -kInfinity;
  r.evalue = value_at(line, fields, format, evalue_field, number);
  if (!number) r.evalue = kInfinity;
  return r;
}

}  // namespace pairhits
