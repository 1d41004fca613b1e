/*
 * Keeps one hint per slot in a mapped table of a power-of-two size no smaller than the index's
 * name count; add packs the name pointer with 16 hash bits and overwrites its slot, growing first
 * when names outnumber slots.
 */
#include "index/name_hints.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "base/alloc.h"
#include "base/hashing.h"

namespace pairhits {

namespace {
constexpr std::size_t kFirstSlots = 1024;
}  // namespace

NameHints::~NameHints() {
  if (entries_ != nullptr) mem_unmap(entries_, slots_ * sizeof(entry));
}

// Moves the hints to a table of at least `names` slots; the hints that then
// share a slot keep one of them.
bool NameHints::grow(std::size_t names) {
  // For 3000 names, slots is 4096 and shift_ becomes 52, so slot_of keeps the top 12 bits of the
  // multiplied hash.
  const std::size_t slots = std::bit_ceil(std::max(names, kFirstSlots));
  auto* fresh = static_cast<entry*>(mem_map(slots * sizeof(entry), kPageBytes));
  if (fresh == nullptr) return false;
  entry* old = entries_;
  const std::size_t old_slots = slots_;
  entries_ = fresh;
  slots_ = slots;
  shift_ = 64 - std::countr_zero(slots);
  for (std::size_t k = 0; k < old_slots; ++k) {
    // Entries keep no hash, so it is recomputed from the kept name; colliding entries leave the
    // later one.
    if (old[k].name != 0) entries_[slot_of(hash_bytes(std::string_view(name_of(old[k]))))] = old[k];
  }
  if (old != nullptr) mem_unmap(old, old_slots * sizeof(entry));
  return true;
}

void NameHints::add(std::uint64_t hash, const char* name, index_node* node, std::size_t names) {
  const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name));
  if ((place & kTagBits) != 0) return;
  // If growing fails, the hint still goes into the old table; only with no table at all is it
  // dropped.
  if ((entries_ == nullptr || names > slots_) && !grow(names) && entries_ == nullptr) return;
  entries_[slot_of(hash)] = {place | tag_of(hash), node};
}

}  // namespace pairhits
