#include "threads/sharded_load.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/hashing.h"
#include "lines/hit_splitter.h"
#include "lines/line_scan.h"
#include "loader.h"
#include "threads/sharded_batch.h"

namespace pairhits {

using sharded::found_line;
using sharded::kMateBefore;

namespace {

// Lines scanned at once: their results take 12 KiB.
constexpr std::size_t kScanBatch = 256;
// Stretches of a batch for each member: enough that the members' scans
// even out what their shards' filing does not.
constexpr std::size_t kStretchesPerMember = 4;

// A name's shard: the low 32 bits of its hash scaled to [0, shards). The
// split picks a part by the high 32 bits, so a part's names still spread
// over every shard of a threaded run.
int shard_of(std::uint64_t hash, int shards) {
  return static_cast<int>(((hash & 0xffffffffu) * static_cast<std::uint64_t>(shards)) >> 32);
}

}  // namespace

struct ShardedLoad::shard {
  explicit shard(ReadTable& table) : loader(table) {}
  Loader loader;
  padded_copies names;  // of the names filed since the loader's last flush
  text_values texts;    // of the table being loaded
};

ShardedLoad::ShardedLoad(std::vector<std::unique_ptr<ReadTable>>& tables, WorkCrew& crew) : crew_(crew) {
  const auto members = static_cast<std::size_t>(crew.size());
  for (std::size_t k = 0; k < members; ++k) shards_.push_back(std::make_unique<shard>(*tables[k]));
  for (auto& b : batches_) {
    b = std::make_unique<batch>();
    for (std::size_t k = 0; k < members * kStretchesPerMember; ++k) {
      b->stretches.push_back(std::make_unique<stretch>());
      b->stretches.back()->found.resize(members);
    }
  }
}

ShardedLoad::~ShardedLoad() = default;

void ShardedLoad::apply(const hit_rules& rules) {
  for (auto& own : shards_) own->loader.apply(rules);
}

// Flattened: the field splitter and the scan inlined, as into the
// one-thread loader (a call per line costs more than the split).
[[gnu::flatten]] void ShardedLoad::scan_stretch(const batch& b, stretch& s, const line_format& format) {
  for (auto& lines : s.found) lines.clear();
  const bool default_format = format.is_default();
  const int shards = static_cast<int>(shards_.size());
  std::int32_t mate = kMateBefore;
  // The line before's name: a read's lines often come together.
  padded_view last_name;
  std::vector<found_line>* last_shard = nullptr;
  const auto take = [&](std::size_t start, padded_view line, bool complete, const hit_fields& fields,
                        const value_offsets& values) {
    ++s.lines;
    if (!complete) {
      count_incomplete(line, s.lines, 0, format, s.counts);
      return;
    }
    count_complete(fields, mate, line, s.counts);
    if (mate == kMateBefore) ++s.before_mark;
    const padded_view name = fields.name;
    if (last_shard == nullptr || name.size() != last_name.size() ||
        std::memcmp(name.data(), last_name.data(), name.size()) != 0) {
      last_name = name;
      last_shard = &s.found[static_cast<std::size_t>(shard_of(hash_bytes(name), shards))];
    }
    const bool located = values.located() && name.size() <= UINT8_MAX;
    last_shard->push_back({start, mate, static_cast<std::uint32_t>(s.lines),
                           static_cast<std::uint8_t>(located ? name.data() - line.data() : 0),
                           static_cast<std::uint8_t>(name.size()), located ? values : value_offsets{}});
  };
  // One line, all its fields at once: under a chosen format, and while the
  // default-columns check, which needs them, runs.
  const auto split_one = [&](std::size_t start, padded_view line) {
    hit_fields fields;
    const bool complete =
        default_format ? split_hit_line(line, fields, mate, false) : split_hit_line(line, fields, mate, format, false);
    take(start, line, complete, fields, complete ? offsets_of(line, fields) : value_offsets{});
  };
  if (b.lines.size() == 0) {
    for (std::size_t k = s.begin; k < s.end; ++k) split_one(k, b.single[k]);
  }
  scanned_line scanned[kScanBatch];
  for (std::size_t done = s.begin; done < s.end && b.lines.size() > 0;) {
    if (!default_format || s.counts.default_columns) {
      const padded_view line = b.line_at(done);
      split_one(done, line);
      done += line.size() + 1;
      continue;
    }
    const padded_view rest = b.lines.part(done, s.end - done);
    std::size_t consumed = 0;
    const std::size_t n = scan_lines(rest, mate, scanned, kScanBatch, consumed, true);
    for (std::size_t i = 0; i < n; ++i) {
      const scanned_line& l = scanned[i];
      hit_fields fields;
      fields.name = rest.part(l.name_start, l.name_size);
      fields.marked = l.marked;
      mate = l.mate;
      take(done + l.start, rest.part(l.start, l.size), l.complete, fields, l.values);
    }
    done += consumed;
  }
  s.lines += s.header_after;
  s.end_mate = mate;
}

[[gnu::flatten]] bool ShardedLoad::file_shard(int k, const batch& b, std::size_t n, const line_format& format) {
  shard& own = *shards_[static_cast<std::size_t>(k)];
  if (n > 0 && file_held_in_.load(std::memory_order_relaxed) == n && !own.loader.file_held()) return false;
  const bool default_format = format.is_default();
  std::int32_t mate = b.mate;
  padded_view last_name;  // in the buffer, and its copy
  padded_view last_copy;
  unsigned long long lines_before = b.first_line;  // of the stretch, in the table
  const bool ruled = own.loader.rules() != nullptr;
  for (const auto& s : b.stretches) {
    const std::int32_t before = mate;
    if (s->end_mate != kMateBefore) mate = s->end_mate;
    for (const found_line& f : s->found[static_cast<std::size_t>(k)]) {
      hit_fields fields;
      if (f.values.located()) {
        const padded_view line = b.from(f.start);
        const value_offsets& v = f.values;
        fields.name = line.part(f.name_start, f.name_size);
        fields.col3 = line.part(v.col3_start, v.col3_end - v.col3_start);
        fields.col7 = line.part(v.col7_start, v.col7_end - v.col7_start);
        fields.target = line.part(v.target_start, v.target_end - v.target_start);
        if (ruled && default_format) fields.field8 = field8_between(line, v);  // a rank's bit score
      } else {
        std::int32_t told = f.mate;  // the split tells it again
        const padded_view line = b.line_at(f.start);
        if (!(default_format ? split_hit_line(line, fields, told, false)
                             : split_hit_line(line, fields, told, format, false))) {
          continue;  // not reached: the scan found the line complete
        }
      }
      // The loader compares names word by word: it needs them
      // zero-terminated, in copies, which move only once it holds none.
      if (last_copy.size() != fields.name.size() || last_copy.data() == padded_view().data() ||
          std::memcmp(last_name.data(), fields.name.data(), fields.name.size()) != 0) {
        if (!own.names.fits(fields.name.size())) {
          if (!own.loader.flush()) return false;
          own.names.clear();
        }
        last_name = fields.name;
        last_copy = own.names.add(fields.name.text());
      }
      fields.name = last_copy;
      // The rules may read other columns of the line (up to its LF).
      if (ruled && !own.loader.passes_rules_apart(fields, b.from(f.start), format)) [[unlikely]] continue;
      if (!own.loader.take(fields, f.mate == kMateBefore ? before : f.mate)) return false;
      if (own.loader.took_text()) [[unlikely]] {
        own.texts.count(lines_before + f.line, table_, own.loader.text_value());
      }
    }
    lines_before += s->lines;
  }
  const bool filed = own.loader.flush();
  own.names.clear();
  // Set before the meeting that the next batch's filing follows.
  if (own.loader.held_mostly_full()) file_held_in_.store(n + 1, std::memory_order_relaxed);
  return filed;
}

// A member's part of a crew's run: every batch handed out, in turn.
void ShardedLoad::take_batches(int k, LineReader& reader, const line_format& format) {
  for (std::size_t n = 0;; ++n) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      handed_out_.wait(guard, [&] { return handed_ > n || stopped_; });
      if (handed_ <= n) return;
    }
    batch& b = *batches_[n % 2];
    for (std::size_t i; (i = b.next_stretch.fetch_add(1)) < b.stretches.size();) {
      scan_stretch(b, *b.stretches[i], format);
    }
    crew_.sync();
    if (!failed_.load(std::memory_order_relaxed) && !file_shard(k, b, n, format)) failed_.store(true);
    if (!b.taken.exchange(true)) hand_out(reader, n + 1, format);
  }
}

// By the first member done filing batch next - 1, whose counts it adds up:
// the lines of batch next, if the reader gives them beside the ones in use;
// then the bytes after them are read, while the others file and scan.
void ShardedLoad::hand_out(LineReader& reader, std::size_t next, const line_format& format) {
  add_counts(*batches_[(next - 1) % 2]);
  batch& b = *batches_[next % 2];
  const bool more = !failed_.load() && reader.read_lines(b.lines, false) == read_result::line && b.lines.size() > 0;
  if (more) {
    b.single.clear();
    cut(b, format);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (more) {
      handed_ = next + 1;
    } else {
      stopped_ = true;
    }
  }
  handed_out_.notify_all();
  if (more) reader.read_ahead_now();
}

load_status ShardedLoad::run(LineReader& reader, load_stats& stats, int table, const line_format& format) {
  stats_ = &stats;
  line_number_ = 0;
  table_ = table;
  header_.begin();
  for (;;) {
    read_result r;
    if (read_batch(reader, *batches_[0], r)) {
      cut(*batches_[0], format);
      handed_ = 1;
      stopped_ = false;
      file_held_in_ = 0;
      crew_.run([&](int k) { take_batches(k, reader, format); });
      if (failed_) return load_status::alloc_failed;
    }
    if (r != read_result::line) {
      // Each shard files the lines its loader held back.
      crew_.run([&](int k) {
        if (!shards_[static_cast<std::size_t>(k)]->loader.finish()) failed_.store(true);
      });
      if (failed_) return load_status::alloc_failed;
      for (auto& own : shards_) {
        stats.texts.add(own->texts);
        own->texts = text_values{};
        stats.filtered += own->loader.take_filtered();
      }
      return load_end(r, reader, table, stats);
    }
  }
}

}  // namespace pairhits
