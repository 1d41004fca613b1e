#include "index/read_index.h"

#include <cassert>
#include <climits>
#include <cstring>
#include <new>

#include "base/alloc.h"
#include "index/name_order.h"
#include "index/node_search.h"

namespace pairhits {
namespace {

// Sizes the node budget formula counts with, whatever this build's types are.
constexpr unsigned kHeaderWordBytes = 4;
constexpr unsigned kPointerBytes = 8;
constexpr unsigned kRecordBytes = 32;
constexpr unsigned kSmallestBudget = kHeaderWordBytes + kPointerBytes;

void set_header(index_node* x, bool internal, std::int32_t used) {
  x->header = (static_cast<std::uint32_t>(used) << 1) | (internal ? 1u : 0u);
}

std::int32_t max_records(const read_index* b) { return 2 * b->min_degree - 1; }

// A zero-filled node from the tree's arena (whose memory is fresh, so zero).
index_node* new_node(read_index* b, bool internal) {
  const auto bytes = static_cast<std::size_t>(internal ? b->internal_bytes : b->leaf_bytes);
  auto* x = static_cast<index_node*>(b->nodes.take(bytes, alignof(elem)));
  if (x != nullptr) set_header(x, internal, 0);
  return x;
}

}  // namespace

read_index* kb_init_str(int node_budget) {
  if (node_budget < static_cast<int>(kSmallestBudget)) return nullptr;
  unsigned budget = static_cast<unsigned>(node_budget);
  unsigned t = ((budget - kHeaderWordBytes - kPointerBytes) / (kPointerBytes + kRecordBytes) + 1) / 2;
  if (t <= 1) return nullptr;

  std::size_t child_offset = kRecordOffset + (2 * std::size_t{t} - 1) * sizeof(elem);
  std::size_t internal_bytes = child_offset + 2 * std::size_t{t} * sizeof(index_node*);
  if (internal_bytes > INT_MAX) return nullptr;

  auto* raw = mem_calloc(1, sizeof(read_index));
  if (raw == nullptr) return nullptr;
  auto* b = new (raw) read_index{};
  b->min_degree = static_cast<std::int32_t>(t);
  b->child_offset = static_cast<std::int32_t>(child_offset);
  b->leaf_bytes = static_cast<std::int32_t>(child_offset);
  b->internal_bytes = static_cast<std::int32_t>(internal_bytes);
  b->total_records = 0;
  // The first root is a leaf allocated at the internal size.
  b->root = new_node(b, true);
  if (b->root == nullptr) {
    kb_free_str(b);
    return nullptr;
  }
  set_header(b->root, false, 0);
  return b;
}

namespace {

template <typename Order>
elem* find(read_index* b, const char* name) {
  index_node* x = b->root;
  bounds near;
  for (;;) {
    bool match = false;
    std::int32_t i = search_node<Order>(x, name, match, near);
    if (match) return &node_records(x)[i];
    if (!node_is_internal(x)) return nullptr;
    x = node_children(b, x)[i + 1];
  }
}

// One of the searches of a batch lookup: the binary search of search_node,
// level by level, taken one step per round.
struct batch_search {
  index_node* node;  // null once the search has ended
  std::int32_t lo;
  std::int32_t hi;
  std::int32_t mid;  // record being fetched for comparison, or -1
  bool hi_equal;
  bool entered;      // whether lo and hi are set up for node
  bounds near;       // carried from node to node
};

void enter_node(batch_search& q, index_node* x, std::size_t node_bytes) {
  q = {x, 0, 0, -1, false, false, q.near};
  const char* bytes = reinterpret_cast<const char*>(x);
  for (std::size_t offset = 0; offset < node_bytes; offset += 64) __builtin_prefetch(bytes + offset);
}

// Does one comparison (or sets up a node just entered) and prefetches what
// the search needs next. Returns false once the search has ended, with
// `found` set to the record or left null.
template <typename Order, bool kWhere>
bool step(const read_index* b, batch_search& q, const char* name, elem*& found, std::size_t node_bytes,
          index_node** at) {
  const elem* rec = node_records(q.node);
  if (!q.entered) {
    q.entered = true;
    q.hi = node_records_used(q.node);
    if (node_is_internal(q.node)) __builtin_prefetch(node_children(b, q.node));
  } else if (q.mid >= 0) {
    const int order = compare_within<Order>(q.near, rec[q.mid].name, name);
    if (order < 0) {
      q.lo = q.mid + 1;
    } else {
      q.hi = q.mid;
      q.hi_equal = order == 0;
    }
  }
  if (q.lo < q.hi) {
    q.mid = (q.lo + q.hi) >> 1;
    __builtin_prefetch(rec[q.mid].name + Order::first_read(q.near.known()));
    return true;
  }
  // The node is searched: as in search_node, record lo matches if the last
  // comparison that set hi found it equal; otherwise go to child lo.
  if (q.lo < node_records_used(q.node) && q.hi_equal) {
    found = const_cast<elem*>(&rec[q.lo]);
    if constexpr (kWhere) *at = q.node;
  } else if (node_is_internal(q.node)) {
    enter_node(q, node_children(b, q.node)[q.lo], node_bytes);
    return true;
  }
  q.node = nullptr;
  return false;
}

template <typename Order, bool kWhere>
void find_batch(read_index* b, const char* const* names, elem** found, int count, index_node** at) {
  // A round does one step of every search, so the rounds' cache misses
  // overlap while each search touches only what it compares.
  assert(count <= kFindBatch);
  batch_search s[kFindBatch];
  const std::size_t node_bytes = kRecordOffset + static_cast<std::size_t>(max_records(b)) * sizeof(elem);
  for (int k = 0; k < count; ++k) {
    s[k].near = bounds{};
    enter_node(s[k], b->root, node_bytes);
    found[k] = nullptr;
  }
  for (int active = count; active > 0;) {
    for (int k = 0; k < count; ++k) {
      index_node** where = kWhere ? at + k : nullptr;  // no offset on a null pointer
      if (s[k].node != nullptr && !step<Order, kWhere>(b, s[k], names[k], found[k], node_bytes, where)) --active;
    }
  }
}

}  // namespace

elem* kb_find_str(read_index* b, const char* name) {
  return b->padded_names ? find<WordOrder>(b, name) : find<ByteOrder>(b, name);
}

void kb_find_batch_str(read_index* b, const char* const* names, elem** found, int count) {
  if (b->padded_names) {
    find_batch<WordOrder, false>(b, names, found, count, nullptr);
  } else {
    find_batch<ByteOrder, false>(b, names, found, count, nullptr);
  }
}

void kb_find_batch_str(read_index* b, const char* const* names, elem** found, int count, index_node** at) {
  if (b->padded_names) {
    find_batch<WordOrder, true>(b, names, found, count, at);
  } else {
    find_batch<ByteOrder, true>(b, names, found, count, at);
  }
}

bool __kb_split_str(read_index* b, index_node* x, std::int32_t i, index_node* y) {
  const std::int32_t t = b->min_degree;
  const bool internal = node_is_internal(y);
  index_node* z = new_node(b, internal);
  if (z == nullptr) return false;

  elem* yr = node_records(y);
  std::memcpy(node_records(z), yr + t, static_cast<std::size_t>(t - 1) * sizeof(elem));
  if (internal) {
    std::memcpy(node_children(b, z), node_children(b, y) + t,
                static_cast<std::size_t>(t) * sizeof(index_node*));
  }
  set_header(z, internal, t - 1);
  set_header(y, internal, t - 1);

  const std::int32_t xn = node_records_used(x);
  index_node** xc = node_children(b, x);
  std::memmove(xc + i + 2, xc + i + 1, static_cast<std::size_t>(xn - i) * sizeof(index_node*));
  xc[i + 1] = z;
  elem* xr = node_records(x);
  std::memmove(xr + i + 1, xr + i, static_cast<std::size_t>(xn - i) * sizeof(elem));
  xr[i] = yr[t - 1];
  set_header(x, node_is_internal(x), xn + 1);
  return true;
}

namespace {
template <typename Order>
elem* insert(read_index* b, const elem& record, index_node** at) {
  if (b->total_records == INT32_MAX) return nullptr;
  const std::int32_t full = max_records(b);

  if (node_records_used(b->root) == full) {
    index_node* old_root = b->root;
    index_node* grown = new_node(b, true);
    if (grown == nullptr) return nullptr;
    node_children(b, grown)[0] = old_root;
    if (!__kb_split_str(b, grown, 0, old_root)) return nullptr;  // `grown` stays unused in the arena
    b->root = grown;
  }

  index_node* x = b->root;
  bool match = false;
  bounds near;
  std::int32_t level = 0;
  bool same_path = true;
  const auto follow = [&](index_node* node) {
    same_path = same_path && b->last_path[level] == node;
    b->path_shared = same_path ? level + 1 : b->path_shared;
    b->last_path[level++] = node;
  };
  b->path_shared = 0;
  follow(x);
  while (node_is_internal(x)) {
    std::int32_t ci = search_node<Order>(x, record.name, match, near) + 1;
    index_node* child = node_children(b, x)[ci];
    if (node_records_used(child) == full) {
      if (!__kb_split_str(b, x, ci, child)) return nullptr;
      // The name moved up lies between the child's bounds: it becomes one of them.
      if (compare_within<Order>(near, node_records(x)[ci].name, record.name) < 0) ++ci;
    }
    x = node_children(b, x)[ci];
    follow(x);
  }
  b->path_depth = level;

  const std::int32_t n = node_records_used(x);
  const std::int32_t i = search_node<Order>(x, record.name, match, near);
  elem* rec = node_records(x);
  if (i != n - 1) {
    std::memmove(rec + i + 2, rec + i + 1, static_cast<std::size_t>(n - 1 - i) * sizeof(elem));
  }
  rec[i + 1] = record;
  set_header(x, node_is_internal(x), n + 1);
  ++b->total_records;
  if (at != nullptr) *at = x;
  return &rec[i + 1];
}
}  // namespace

elem* kb_insert_str(read_index* b, const elem& record, index_node** at) {
  return b->padded_names ? insert<WordOrder>(b, record, at) : insert<ByteOrder>(b, record, at);
}

void kb_free_str(read_index* b) {
  if (b == nullptr) return;
  b->~read_index();  // releases the node arena, and every node with it
  mem_free(b);
}

}  // namespace pairhits
