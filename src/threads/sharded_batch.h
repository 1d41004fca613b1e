// The threaded load's batches and their stretches (sharded_load.h), shared
// by its files: sharded_load.cpp scans and files them, sharded_batches.cpp
// reads, cuts and counts them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lines/hit_splitter.h"
#include "lines/line_scan.h"
#include "threads/sharded_load.h"

namespace pairhits {
namespace sharded {

// The mate of a line before its stretch's first mate mark: the one that the
// stretches before end with.
constexpr std::int32_t kMateBefore = -1;
// Lines taken one at a time (CR ends) gathered at most into one batch.
constexpr std::size_t kSingleLines = 4096;

// A complete line as step 1 found it: where it starts (in the view's bytes,
// or the index of a single line) and its mate; and where its fields lie, in
// bytes from its start, when step 1 located them (else step 2 splits it).
struct found_line {
  std::size_t start;
  std::int32_t mate;  // kMateBefore, or what the stretch told
  std::uint32_t line; // its number within the stretch, from 1 (a stretch is part of one read)
  std::uint8_t name_start;
  std::uint8_t name_size;
  value_offsets values;
};
static_assert(sizeof(found_line) == 24, "the line's number takes the room left by the rest");

}  // namespace sharded

struct ShardedLoad::stretch {
  std::size_t begin = 0;  // bytes of the batch's lines, or indexes of its single lines
  std::size_t end = 0;
  std::vector<std::vector<sharded::found_line>> found;  // by shard, each in table order
  load_stats counts;  // of this stretch, lines numbered from 1 within it
  unsigned long long lines = 0;
  // A table's header line right after the stretch's lines, passed over
  // (header_line.h): 1 if there is one, counted among its lines.
  unsigned long long header_after = 0;
  unsigned long long before_mark = 0;  // complete lines of kMateBefore
  std::int32_t end_mate = sharded::kMateBefore;
};

struct ShardedLoad::batch {
  unsigned long long first_line = 0;  // the lines of the table before the batch
  // The lines of one view (LF ends), or single lines.
  padded_view lines;
  std::vector<padded_view> single;
  std::vector<std::unique_ptr<stretch>> stretches;
  std::int32_t mate = 0;  // the mate before the batch
  std::atomic<std::size_t> next_stretch{0};  // the next to scan
  std::atomic<bool> taken{false};  // whether a member is handing out the next batch

  // Where the batch ends: its bytes, or its count of single lines.
  std::size_t end() const { return lines.size() > 0 ? lines.size() : single.size(); }
  // The line at `start`, and what follows it in the view.
  padded_view from(std::size_t start) const {
    return lines.size() > 0 ? lines.part(start, lines.size() - start) : single[start];
  }
  // The line at `start`, alone.
  padded_view line_at(std::size_t start) const {
    if (lines.size() == 0) return single[start];
    const auto* lf = static_cast<const char*>(std::memchr(lines.data() + start, '\n', lines.size() - start));
    return lines.part(start, static_cast<std::size_t>(lf - lines.data()) - start);
  }
};

}  // namespace pairhits
