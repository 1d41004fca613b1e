// The loader's lines held back and filed in name order (index/name_chunk.h).
#include <algorithm>
#include <atomic>

#include "base/build_mode.h"
#include "loader.h"

namespace pairhits {
namespace {

std::atomic<std::size_t> lines_for_tests{0};

// Lines are held back only once the index has this many names: below that
// it stays in the caches, and filing in name order would buy nothing.
constexpr std::int32_t kChunksFromNames = 1 << 17;
// A chunk may take this many bytes for each name the index holds, about a
// tenth of what the index and its records take (the peak grows by that),
// at this many bytes a line: its line, its place in the order (twice, for
// the sort) and its name.
constexpr std::size_t kChunkBytesPerName = 16;
constexpr std::size_t kNameBytes = 48;
constexpr std::size_t kBytesPerLine = sizeof(NameChunk::line) + 2 * 16 + kNameBytes;
// Sorting more lines at once gains little more and costs a longer sort.
constexpr std::size_t kMostChunkLines = std::size_t{1} << 20;

}  // namespace

void hold_lines_for_tests(std::size_t lines) { lines_for_tests = lines; }

bool Loader::wants_chunks() const {
  if (kPlainBuild) return false;
  if (lines_for_tests.load(std::memory_order_relaxed) > 0) return true;
  // Far apart: most recent batches had lines of many names (the lines of a
  // read spread over the table), or most recent insertions left the path
  // of the one before high in the tree (the reads out of order).
  return index_->total_records >= kChunksFromNames &&
         (scattered_recently_ > kHintingBatches || far_recently_ > kFarBatches);
}

bool Loader::size_chunk() {
  const std::size_t forced = lines_for_tests.load(std::memory_order_relaxed);
  std::size_t lines = std::min(static_cast<std::size_t>(index_->total_records) * kChunkBytesPerName / kBytesPerLine,
                               kMostChunkLines);
  if (forced > 0) {
    lines = forced;
  } else if (chunk_.room() >= lines || 4 * lines < 5 * chunk_.room()) {
    return chunk_.room() > 0;  // made again only once the index has grown by a quarter
  }
  if (chunk_.room() == lines) return true;
  return chunk_.reserve(lines, lines * kNameBytes + kReadAhead + 1);
}

bool Loader::hold(const parsed_hit& p, const hit_rank& rank) {
  if (chunk_.fits(p.name.size())) {
    chunk_.add(p.name, p.mate, p.h, rank);
    return true;
  }
  // Filing the chunk reuses the batch that holds the line.
  const parsed_hit line = p;
  const hit_rank line_rank = rank;
  if (!file_chunk()) return false;
  if (chunk_.fits(line.name.size())) {
    chunk_.add(line.name, line.mate, line.h, line_rank);
    return true;
  }
  // A name longer than the whole chunk: filed as it came, after every line
  // before it and before every line after it.
  batch_[batch_size_] = line;
  ranks_[batch_size_] = line_rank;
  return queue();
}

bool Loader::file_chunk() {
  chunk_.sort();
  for (std::size_t k = 0; k < chunk_.size(); ++k) {
    // The lines lie in the order added: fetch ahead what filing reads.
    chunk_.prefetch(k + 16, k + 8);
    const NameChunk::line& l = chunk_.at(k);
    parsed_hit& q = batch_[batch_size_];
    q.name = chunk_.name(l);
    q.mate = l.mate;
    q.h = l.h;
    ranks_[batch_size_] = l.rank;
    if (!queue()) return false;
  }
  if (!file_batch()) return false;
  chunk_.clear();
  // The index has grown: the chunk may too.
  if (!size_chunk()) chunked_ = false;
  return true;
}

bool Loader::finish() {
  if (!file_batch()) return false;
  if (!chunked_) return true;
  const bool filed = file_chunk();
  // Each table's order is its own.
  chunked_ = false;
  return filed;
}

}  // namespace pairhits
