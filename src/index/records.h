// The records of the read index: one per read name, its two mates' kept
// hits, and the operations that fill and empty them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "index/record_memory.h"

namespace pairhits {

// One hit kept for one mate of one read.
struct hit {
  const char* target;  // zero-terminated, kept once per distinct text by the run's RecordMemory
  double col3;
  double col7;
};

// The record of one read name, stored by value in the read index. Lists hold
// distinct targets in first-seen order and grow by doubling from one slot, so
// a list with n hits has room for bit_ceil(n).
struct elem {
  const char* name;  // zero-terminated, owned by the run's RecordMemory
  hit* hits1;        // mate 1; null while empty
  hit* hits2;        // mate 2, and every line whose mate is not 1; null while empty
  std::int32_t n_hits1;
  std::int32_t n_hits2;
};
static_assert(std::is_trivially_copyable_v<elem>, "index nodes move records with memmove");

// A record with the given name and two empty lists.
elem init_blast(const char* name);

// Releases the record's lists into `memory` and empties it, so a second call
// does nothing. The record itself lives in an index node.
void free_elem(elem& r, RecordMemory& memory);

// Files h under mate 1 if `mate` is 1 and under mate 2 otherwise, unless that
// list already holds h's target: the first hit of a target is the one kept.
// h.target must be a text kept by `memory` (RecordMemory::keep_target).
add_result add_kept_hit(elem& r, std::int32_t mate, const hit& h, RecordMemory& memory);

// The same in a ranked memory, keeping each target's best-ranked hit in
// the place of its first (RecordMemory::add_ranked).
add_result add_best_hit(elem& r, std::int32_t mate, const hit& h, const hit_rank& rank, RecordMemory& memory);

}  // namespace pairhits
