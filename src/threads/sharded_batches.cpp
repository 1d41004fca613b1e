// The threaded load's batches read, cut into stretches and counted.
#include <cstring>

#include "threads/sharded_batch.h"

namespace pairhits {

using sharded::kMateBefore;
using sharded::kSingleLines;

void ShardedLoad::add_counts(const batch& b) {
  load_stats& stats = *stats_;
  for (const auto& s : b.stretches) {
    const load_stats& c = s->counts;
    stats.complete += c.complete;
    stats.marked += c.marked;
    stats.mate1 += c.mate1 + (mate_ == 1 ? s->before_mark : 0);
    stats.mate2 += c.mate2 + (mate_ == 2 ? s->before_mark : 0);
    stats.unmated += c.unmated + (mate_ == 0 ? s->before_mark : 0);
    if (c.skipped > 0 && stats.skipped == 0) {
      stats.first_skipped = line_number_ + c.first_skipped;
      stats.first_skipped_table = table_;
    }
    stats.skipped += c.skipped;
    stats.unmarked += c.unmarked;
    stats.endings.add(c.endings);
    if (stats.fields_header.empty()) stats.fields_header = c.fields_header;
    stats.default_columns = stats.default_columns && c.default_columns;
    line_number_ += s->lines;
    if (s->end_mate != kMateBefore) mate_ = s->end_mate;
  }
}

// Where the table's header line is in a batch, while it may still come:
// the first line that is neither empty nor a '#' line. Its start and the
// start of the line after it (bytes, or indexes of single lines), if it is one.
bool ShardedLoad::find_header(const batch& b, const line_format& format, std::size_t& start, std::size_t& after) {
  const std::size_t total = b.end();
  for (start = 0; start < total && header_.pending(); start = after) {
    const padded_view line = b.line_at(start);
    after = b.lines.size() > 0 ? start + line.size() + 1 : start + 1;
    if (header_.is_header(line, format)) return true;
  }
  return false;
}

// Cuts a batch just read into stretches, which start from the counts so far.
void ShardedLoad::cut(batch& b, const line_format& format) {
  const std::size_t count = b.stretches.size();
  const std::size_t total = b.end();
  // A header line ends the first stretch, and the others share what follows it.
  std::size_t header = 0;
  std::size_t after = 0;
  const bool has_header = header_.pending() && find_header(b, format, header, after);
  const std::size_t from = has_header ? after : 0;
  std::size_t at = from;
  for (std::size_t k = 0; k < count; ++k) {
    stretch& s = *b.stretches[k];
    s.header_after = 0;
    if (has_header && k == 0) {
      s.begin = 0;
      s.end = header;
      s.header_after = 1;
    } else {
      s.begin = at;
      // Each stretch ends at a line's end, at or after its even share.
      const std::size_t share = from + (total - from) / count * (k + 1) + (k + 1 == count ? (total - from) % count : 0);
      if (share > at && b.lines.size() > 0) {
        const auto* lf = static_cast<const char*>(std::memchr(b.lines.data() + share - 1, '\n', total - (share - 1)));
        at = static_cast<std::size_t>(lf - b.lines.data()) + 1;
      } else if (share > at) {
        at = share;
      }
      s.end = at;
    }
    s.counts = load_stats{};
    s.counts.default_columns = stats_->default_columns;
    s.counts.check_header = stats_->check_header && stats_->fields_header.empty();
    s.lines = 0;
    s.before_mark = 0;
  }
  b.mate = mate_;
  b.first_line = line_number_;
  b.next_stretch.store(0, std::memory_order_relaxed);
  b.taken.store(false, std::memory_order_relaxed);
}

// The next batch, read with no batch in flight: a view of lines with LF
// ends, or else single lines (a line with a CR end, or the last one without
// an end, and the lines after it that the buffer holds). On a batch, `r`
// says how the reader stands after it.
bool ShardedLoad::read_batch(LineReader& reader, batch& b, read_result& r) {
  b.single.clear();
  r = reader.read_lines(b.lines);
  if (r != read_result::line) return false;
  if (b.lines.size() > 0) return true;
  padded_view line;
  r = reader.readline(line);
  if (r != read_result::line) return false;
  b.single.push_back(line);
  while (b.single.size() < kSingleLines) {
    r = reader.readline(line, false);
    if (r != read_result::line) break;
    b.single.push_back(line);
  }
  if (r == read_result::pending) r = read_result::line;
  return true;
}

}  // namespace pairhits
