// The search within one node of the read index, for the index's own files
// (read_index.cpp, read_index_walk.cpp): internal linkage, so that each
// compiles its own copy inline where it is hot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/read_index.h"

namespace pairhits {
namespace {

// How many leading bytes a name sought shares with the names that bound the
// subtree being searched, the greatest name below it and the least above.
// Every name in that subtree shares the smaller count with the name sought
// (the names between two that agree on k bytes agree on them too), so
// comparisons may skip those bytes.
struct bounds {
  std::size_t below = 0;
  std::size_t above = 0;
  std::size_t known() const { return below < above ? below : above; }
};

// Compares a stored name with the name sought, and narrows the bounds to
// the side of the stored name where the sought one lies.
template <typename Order>
int compare_within(bounds& near, const char* stored, const char* name) {
  std::size_t shared;
  const int order = Order::compare(stored, name, near.known(), shared);
  if (order < 0) {
    near.below = shared;
  } else {
    near.above = shared;
  }
  return order;
}

// Index of the last record whose name is at most `name` (-1 if none), and
// whether that record's name equals it. `near` is narrowed to the child
// that the index leads to.
template <typename Order>
std::int32_t search_node(index_node* x, const char* name, bool& match, bounds& near) {
  match = false;
  std::int32_t n = node_records_used(x);
  if (n == 0) return -1;
  const elem* rec = node_records(x);
  // The names live elsewhere in memory and the search reads several of them
  // one after the other: start fetching them all at once, from the first
  // word a comparison reads.
  const std::size_t first_read = Order::first_read(near.known());
  for (std::int32_t k = 0; k < n; ++k) __builtin_prefetch(rec[k].name + first_read);
  std::int32_t lo = 0;
  std::int32_t hi = n;
  bool hi_equal = false;  // whether record hi, once compared, equalled the name
  while (lo < hi) {
    std::int32_t mid = (lo + hi) >> 1;
    const int order = compare_within<Order>(near, rec[mid].name, name);
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
      hi_equal = order == 0;
    }
  }
  if (lo == n) return n - 1;
  // Record lo is the first not less than the name. As lo < n, hi came down to
  // lo by a comparison with record lo, which hi_equal remembers: no second
  // comparison is needed to tell a match.
  if (hi_equal) {
    match = true;
    return lo;
  }
  return lo - 1;
}

}  // namespace
}  // namespace pairhits
