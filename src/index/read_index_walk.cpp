// The read index's walks in name order, and its names at one depth.
#include <cassert>

#include "index/name_order.h"
#include "index/node_search.h"
#include "index/read_index.h"

namespace pairhits {

// Leaves the walk on the first record in name order by pushing the root and then each leftmost
// child at index 0 down to a leaf; with no records, top stays -1 and the walk is invalid.
void kb_walk_first_str(const read_index* b, kb_walk& w) {
  w.top = -1;
  if (b->total_records == 0) return;
  index_node* x = b->root;
  w.stack[++w.top] = {x, 0};
  while (node_is_internal(x)) {
    x = node_children(b, x)[0];
    assert(w.top + 1 < kb_walk::kDepth);
    w.stack[++w.top] = {x, 0};
  }
}

void kb_walk_seek_str(const read_index* b, const char* name, kb_walk& w) {
  w.top = -1;
  if (b->total_records == 0) return;
  index_node* x = b->root;
  bounds near;
  for (;;) {
    // The node's last record not above the name; the first not below is
    // that one if it matches, else the next.
    bool match = false;
    // A child at index i holds the names between records i-1 and i, so `first` is both the record
    // to stop on and the child to descend into.
    const std::int32_t first = search_node<ByteOrder>(x, name, match, near) + (match ? 0 : 1);
    assert(w.top + 1 < kb_walk::kDepth);
    w.stack[++w.top] = {x, first};
    if (match || !node_is_internal(x)) break;
    x = node_children(b, x)[first];
  }
  // Past a node's last record, the next is its parent's record above it.
  while (w.top >= 0 && w.stack[w.top].index == node_records_used(w.stack[w.top].node)) --w.top;
}

bool kb_walk_valid(const kb_walk& w) { return w.top >= 0; }

elem& kb_walk_record(const kb_walk& w) {
  const kb_walk::position& p = w.stack[w.top];
  return node_records(p.node)[p.index];
}

// Each stack entry's index counts the child to visit next; a leaf's children are pushed as null
// entries, which mark the bottom.
bool kb_walk_next_str(const read_index* b, kb_walk& w) {
  if (w.top < 0) return false;
  for (;;) {
    ++w.stack[w.top].index;
    for (;;) {
      kb_walk::position& p = w.stack[w.top];
      // A null node means the descent is past a leaf; an index above records_used means every
      // child of the node has been visited.
      if (p.node == nullptr || p.index > node_records_used(p.node)) break;
      index_node* below = node_is_internal(p.node) ? node_children(b, p.node)[p.index] : nullptr;
      assert(w.top + 1 < kb_walk::kDepth);
      w.stack[++w.top] = {below, 0};
    }
    // Drops the null marker, or the node whose children are all visited.
    --w.top;
    if (w.top < 0) return false;
    const kb_walk::position& p = w.stack[w.top];
    // An index below records_used points at a record; at records_used only the last child was
    // left, so the loop advances again and pops that node.
    if (p.node != nullptr && p.index < node_records_used(p.node)) return true;
  }
}

// Descends one level at a time until a level holds at least `wanted` records or is made of leaves.
// For example, a root of 3 records with 4 children of 5 records each gives 20 names for a `wanted`
// of 10.
std::vector<const char*> kb_depth_names_str(const read_index* b, std::size_t wanted) {
  std::vector<index_node*> depth{b->root};
  std::size_t records = static_cast<std::size_t>(node_records_used(b->root));
  while (records < wanted && node_is_internal(depth.front())) {
    std::vector<index_node*> below;
    records = 0;
    for (index_node* x : depth) {
      index_node** children = node_children(b, x);
      for (std::int32_t i = 0; i <= node_records_used(x); ++i) {
        below.push_back(children[i]);
        records += static_cast<std::size_t>(node_records_used(children[i]));
      }
    }
    depth.swap(below);
  }
  std::vector<const char*> names;
  names.reserve(records);
  for (index_node* x : depth) {
    for (std::int32_t i = 0; i < node_records_used(x); ++i) names.push_back(node_records(x)[i].name);
  }
  return names;
}

}  // namespace pairhits
