// Name hints: where in the read index a name's record was last seen.
//
// A lookup through the tree costs a cache miss at most levels once the tree
// outgrows the caches, and in a table whose lines come in no order nearly
// every line pays it. A hint answers a lookup with two misses that overlap:
// the name's slot, then the node it names. Hints are a cache of one entry
// per slot (a later name takes the slot of an earlier one), sized to the
// names the index holds, and only a hint: records shift within a node on
// insertion and move to another node when theirs splits, so the node is
// searched for the record whose name is the kept name (a pointer, unique
// to its record and never changed), and a hint whose node no longer holds
// it is mended by a lookup through the tree. Nodes are not released before
// the index goes, so reading a stale hint's node is safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/read_ahead.h"
#include "index/read_index.h"

namespace pairhits {

class NameHints {
 public:
  struct entry {
    std::uint64_t name;  // the kept name, 16 bits of its hash in the top bits; 0 if empty
    index_node* node;     // where its record was last seen
  };

  NameHints() = default;
  ~NameHints();
  NameHints(const NameHints&) = delete;
  NameHints& operator=(const NameHints&) = delete;

  bool empty() const { return entries_ == nullptr; }

  void prefetch(std::uint64_t hash) const {
    if (entries_ != nullptr) __builtin_prefetch(&entries_[slot_of(hash)]);
  }

  // The hint of the name with this hash (hash_bytes of the name), or null.
  entry* find(std::uint64_t hash, padded_view name) const {
    if (entries_ == nullptr) return nullptr;
    entry& e = entries_[slot_of(hash)];
    if (e.name != 0 && (e.name & kTagBits) == tag_of(hash) &&
        std::strncmp(name_of(e), name.data(), name.size() + 1) == 0) {
      return &e;
    }
    return nullptr;
  }

  // The record of a hint, if its node still holds it.
  static elem* record(const entry& e) {
    const char* name = name_of(e);
    elem* rec = node_records(e.node);
    const std::int32_t n = node_records_used(e.node);
    for (std::int32_t k = 0; k < n; ++k) {
      if (rec[k].name == name) return &rec[k];
    }
    return nullptr;
  }

  // Hints a kept name's node, in the place of any other name's; `names` is
  // how many the index holds. Entries found before may move. Without
  // memory to grow, the hints stay as they are.
  void add(std::uint64_t hash, const char* name, index_node* node, std::size_t names);

 private:
  // Pointers to user memory fit in 48 bits on the machines we build for; a
  // name kept above that is not hinted.
  static constexpr int kTagShift = 48;
  static constexpr std::uint64_t kTagBits = ~std::uint64_t{0} << kTagShift;
  // The low bits of the hash: the threaded load's shard and the split's
  // part are told by its high bits, which one table's names may share.
  static std::uint64_t tag_of(std::uint64_t hash) { return (hash & 0xffff) << kTagShift; }
  static const char* name_of(const entry& e) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(e.name & ~kTagBits));
  }
  std::size_t slot_of(std::uint64_t hash) const { return (hash * kSlotMultiplier) >> shift_; }
  bool grow(std::size_t names);

  static constexpr std::uint64_t kSlotMultiplier = 0x9e3779b97f4a7c15u;
  entry* entries_ = nullptr;
  std::size_t slots_ = 0;
  int shift_ = 64;
};

}  // namespace pairhits
