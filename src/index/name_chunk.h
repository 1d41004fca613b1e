// A chunk of hit lines held back from filing, to be filed in name order.
//
// In a table whose lines lie far apart in name order (reads out of order,
// lines shuffled), each line's walk through the read index goes to a place
// unrelated to the line before's, and once the index outgrows the caches
// nearly every level of that walk is a miss. Filed in name order instead,
// successive walks share all but their last levels, and a leaf is read once
// for all its names of the chunk.
//
// Filing in another order gives the same records: a record's lists depend
// only on the order of its own name's lines, and those keep their order
// here. The order is by the leading bytes of the name after the prefix that
// every name of the chunk shares (a radix sort), then by the order lines
// were added: lines of one name stay in table order, and names that share
// those bytes are near each other in the index anyway. Successive lines of
// one name (a read's lines together) form a run, which keeps one copy of
// the name and is sorted as one entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/hit_rank.h"
#include "base/read_ahead.h"
#include "index/records.h"

namespace pairhits {

class NameChunk {
 public:
  struct line {
    std::uint32_t name_at;  // in the chunk's text
    std::uint32_t name_size;
    std::int32_t mate;
    hit h;
    hit_rank rank;
  };

  NameChunk() = default;
  ~NameChunk();
  NameChunk(const NameChunk&) = delete;
  NameChunk& operator=(const NameChunk&) = delete;

  // Room for `lines` lines (at most UINT32_MAX) whose names take at most
  // `text_bytes` bytes in all; the chunk must be empty. False, with no room,
  // if memory ran out.
  bool reserve(std::size_t lines, std::size_t text_bytes);
  std::size_t room() const { return line_room_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Whether a line whose name has `name_size` bytes fits.
  bool fits(std::size_t name_size) const {
    return count_ < line_room_ && text_used_ + name_size + 1 + kReadAhead <= text_room_;
  }
  // Whether three quarters of the lines or of the text are taken.
  bool mostly_full() const { return 4 * count_ >= 3 * line_room_ || 4 * text_used_ >= 3 * text_room_; }
  // Adds a line (it must fit), its name copied.
  void add(padded_view name, std::int32_t mate, const hit& h, const hit_rank& rank);

  // Puts the lines in filing order (see above); at(k) is then the k-th.
  void sort();
  const line& at(std::size_t k) const { return lines_[first_line(filing_[k])]; }
  // Fetches the k-th line in filing order, then the name of the k-th.
  void prefetch(std::size_t line_k, std::size_t name_k) const {
    if (line_k < count_) __builtin_prefetch(&lines_[first_line(filing_[line_k])]);
    if (name_k < count_) __builtin_prefetch(text_ + at(name_k).name_at);
  }
  // A line's name, zero-terminated, padded as the reader's lines are;
  // valid until clear().
  padded_view name(const line& l) const { return {text_ + l.name_at, l.name_size}; }

  // Forgets every line; the room stays.
  void clear();

 private:
  struct sort_entry {
    std::uint64_t key;
    // A run's first line (in the order added) in the low 32 bits, and how
    // many lines it has above them; after the sort, a line's entry.
    std::uint64_t index;
  };
  static constexpr int kCountShift = 32;
  static constexpr std::uint64_t kOneMore = std::uint64_t{1} << kCountShift;
  static std::size_t first_line(const sort_entry& e) { return static_cast<std::size_t>(e.index & 0xffffffffu); }
  void release();

  line* lines_ = nullptr;
  sort_entry* order_ = nullptr;
  sort_entry* spare_ = nullptr;  // the sort's other half
  const sort_entry* filing_ = nullptr;  // the lines in filing order, once sorted
  char* text_ = nullptr;
  std::size_t line_room_ = 0;
  std::size_t text_room_ = 0;
  std::size_t count_ = 0;
  std::size_t runs_ = 0;
  std::size_t text_used_ = 0;
};

}  // namespace pairhits
