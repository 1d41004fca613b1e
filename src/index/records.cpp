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

add_result add_kept_hit(elem& r, std::int32_t mate, const hit& h, RecordMemory& memory) {
  hit*& list = mate == 1 ? r.hits1 : r.hits2;
  std::int32_t& count = mate == 1 ? r.n_hits1 : r.n_hits2;
  return memory.add(list, count, h);
}

add_result add_best_hit(elem& r, std::int32_t mate, const hit& h, const hit_rank& rank, RecordMemory& memory) {
  hit*& list = mate == 1 ? r.hits1 : r.hits2;
  std::int32_t& count = mate == 1 ? r.n_hits1 : r.n_hits2;
  return memory.add_ranked(list, count, h, rank);
}

}  // namespace pairhits
