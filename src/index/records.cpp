#include "index/records.h"

namespace pairhits {

elem init_blast(const char* name) { return elem{name, nullptr, nullptr, 0, 0}; }

void free_elem(elem& r, RecordMemory& memory) {
  memory.release_list(r.hits1, r.n_hits1);
  memory.release_list(r.hits2, r.n_hits2);
  r.hits1 = nullptr;
  r.hits2 = nullptr;
  r.n_hits1 = 0;
  r.n_hits2 = 0;
}

namespace {

// The list a hit of `mate` goes to: mate 1's, or mate 2's for any other.
struct mate_list {
  hit*& list;
  std::int32_t& count;
};
mate_list list_of(elem& r, std::int32_t mate) {
  return mate == 1 ? mate_list{r.hits1, r.n_hits1} : mate_list{r.hits2, r.n_hits2};
}

}  // namespace

add_result add_kept_hit(elem& r, std::int32_t mate, const hit& h, RecordMemory& memory) {
  const mate_list m = list_of(r, mate);
  return memory.add(m.list, m.count, h);
}

add_result add_best_hit(elem& r, std::int32_t mate, const hit& h, const hit_rank& rank, RecordMemory& memory) {
  const mate_list m = list_of(r, mate);
  return memory.add_ranked(m.list, m.count, h, rank);
}

}  // namespace pairhits
