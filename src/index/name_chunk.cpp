#include "index/name_chunk.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "base/alloc.h"
#include "base/hashing.h"
#include "index/name_order.h"

namespace pairhits {

NameChunk::~NameChunk() { release(); }

void NameChunk::release() {
  mem_free(lines_);
  mem_free(order_);
  mem_free(spare_);
  mem_free(text_);
  lines_ = nullptr;
  order_ = nullptr;
  spare_ = nullptr;
  text_ = nullptr;
  line_room_ = 0;
  text_room_ = 0;
}

bool NameChunk::reserve(std::size_t lines, std::size_t text_bytes) {
  release();
  lines = std::min<std::size_t>(lines, UINT32_MAX);
  text_bytes = std::min<std::size_t>(text_bytes, UINT32_MAX);
  lines_ = static_cast<line*>(mem_alloc(lines * sizeof(line)));
  order_ = static_cast<sort_entry*>(mem_alloc(lines * sizeof(sort_entry)));
  spare_ = static_cast<sort_entry*>(mem_alloc(lines * sizeof(sort_entry)));
  text_ = static_cast<char*>(mem_alloc(text_bytes));
  if (lines_ == nullptr || order_ == nullptr || spare_ == nullptr || text_ == nullptr) {
    release();
    return false;
  }
  line_room_ = lines;
  text_room_ = text_bytes;
  clear();
  return true;
}

void NameChunk::add(padded_view name, std::int32_t mate, const hit& h, const hit_rank& rank) {
  // A line of the same name as the line before continues its run: the
  // name is not copied again, and the run is sorted as one entry.
  if (count_ > 0) {
    const line& last = lines_[count_ - 1];
    if (last.name_size == name.size() && std::memcmp(text_ + last.name_at, name.data(), name.size()) == 0) {
      lines_[count_++] = {last.name_at, last.name_size, mate, h, rank};
      order_[runs_ - 1].index += kOneMore;
      return;
    }
  }
  char* at = text_ + text_used_;
  std::memcpy(at, name.data(), name.size());
  at[name.size()] = '\0';
  order_[runs_++] = {0, count_ + kOneMore};
  lines_[count_++] = {static_cast<std::uint32_t>(text_used_), static_cast<std::uint32_t>(name.size()), mate, h, rank};
  text_used_ += name.size() + 1;
  // The last copy's padding: defined bytes for word-wise reads past it.
  std::memset(text_ + text_used_, 0, kReadAhead);
}

void NameChunk::sort() {
  filing_ = order_;
  if (count_ == 0) return;
  // The prefix every name shares: no key byte is spent on it.
  const line& first = lines_[0];
  std::size_t shared = first.name_size;
  for (std::size_t r = 1; r < runs_ && shared > 0; ++r) {
    std::size_t with_r;  // the copies are padded: compared a word at a time
    WordOrder::compare(text_ + first.name_at, text_ + lines_[first_line(order_[r])].name_at, 0, with_r);
    shared = std::min(shared, with_r);
  }
  for (std::size_t r = 0; r < runs_; ++r) {
    const line& l = lines_[first_line(order_[r])];
    // The name's bytes from `shared` on, the first most significant; bytes
    // past its end count as zero, as strcmp's order has them.
    const std::uint64_t word = head_word(name(l).part(shared, l.name_size - shared));
    order_[r].key = __builtin_bswap64(word);
  }
  // By key, a byte at a time from the least significant, each pass stable:
  // runs of equal keys stay in the order added. A byte that every key
  // shares needs no pass.
  std::size_t counts[8][256] = {};
  for (std::size_t r = 0; r < runs_; ++r) {
    for (int b = 0; b < 8; ++b) ++counts[b][(order_[r].key >> (8 * b)) & 0xff];
  }
  sort_entry* from = order_;
  sort_entry* to = spare_;
  for (int b = 0; b < 8; ++b) {
    std::size_t* count = counts[b];
    if (count[(from[0].key >> (8 * b)) & 0xff] == runs_) continue;
    std::size_t at = 0;
    for (int v = 0; v < 256; ++v) at += std::exchange(count[v], at);  // each byte's first place
    for (std::size_t r = 0; r < runs_; ++r) to[count[(from[r].key >> (8 * b)) & 0xff]++] = from[r];
    std::swap(from, to);
  }
  filing_ = from;
  if (runs_ == count_) return;
  // Runs of several lines: each line its own entry, in filing order.
  std::size_t k = 0;
  for (std::size_t r = 0; r < runs_; ++r) {
    const std::size_t begin = first_line(from[r]);
    const std::size_t end = begin + static_cast<std::size_t>(from[r].index >> kCountShift);
    for (std::size_t i = begin; i < end; ++i) to[k++] = {0, i};
  }
  filing_ = to;
}

void NameChunk::clear() {
  count_ = 0;
  runs_ = 0;
  text_used_ = 0;
  if (text_ != nullptr) std::memset(text_, 0, std::min(text_room_, kReadAhead));
}

}  // namespace pairhits
