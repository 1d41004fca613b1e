// The chunk of lines held back for filing in name order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/alloc.h"
#include "index/name_chunk.h"

namespace pairhits {
namespace {

// The names of a chunk's lines in filing order, each with the number it
// was added as (its mate field carries it).
std::vector<std::string> filing_order(const std::vector<std::string>& names) {
  NameChunk chunk;
  EXPECT_TRUE(chunk.reserve(names.size(), 4096));
  for (std::size_t k = 0; k < names.size(); ++k) {
    padded_text name(names[k]);
    EXPECT_TRUE(chunk.fits(names[k].size()));
    chunk.add(name.view(), static_cast<std::int32_t>(k), hit{}, hit_rank{});
  }
  chunk.sort();
  std::vector<std::string> order;
  for (std::size_t k = 0; k < chunk.size(); ++k) {
    const NameChunk::line& l = chunk.at(k);
    const padded_view name = chunk.name(l);
    EXPECT_EQ(name.data()[name.size()], '\0');
    order.push_back(std::string(name.text()) + "#" + std::to_string(l.mate));
  }
  return order;
}

TEST(NameChunk, FilesByLeadingBytesAfterTheSharedPrefixThenAsAdded) {
  struct order_case {
    std::vector<std::string> added;
    std::vector<std::string> filed;  // name#number added
  };
  const std::vector<order_case> cases = {
      // A shorter name before its extensions, as strcmp has it; one name's
      // lines in the order added.
      {{"r10", "r1", "r2", "r1"}, {"r1#1", "r1#3", "r10#0", "r2#2"}},
      // The shared prefix alone is the least key; bytes above 0x7f sort last.
      {{"ab\xc3", "abz", "ab", "abz"}, {"ab#2", "abz#1", "abz#3", "ab\xc3#0"}},
      // Names that share the 8 bytes after the prefix keep the order added.
      {{"q1", "pAAAAAAAAx", "pAAAAAAAAa", "pAAAAAAAAx"},
       {"pAAAAAAAAx#1", "pAAAAAAAAa#2", "pAAAAAAAAx#3", "q1#0"}},
      // No prefix shared: the first bytes decide.
      {{"b", "a", "ba", "a"}, {"a#1", "a#3", "b#0", "ba#2"}},
      {{"only"}, {"only#0"}},
      // Runs of one name (a read's lines together) keep their lines' order,
      // and two runs of one name the order they were added in.
      {{"r2", "r2", "r1", "r1", "r1", "r2", "r1", "r10", "r10"},
       {"r1#2", "r1#3", "r1#4", "r1#6", "r10#7", "r10#8", "r2#0", "r2#1", "r2#5"}},
      {{"x", "x", "x"}, {"x#0", "x#1", "x#2"}},
  };
  for (const order_case& c : cases) EXPECT_EQ(filing_order(c.added), c.filed) << c.added.front();
}

TEST(NameChunk, RoomLimitsAndFailedReserve) {
  NameChunk chunk;
  // Two lines, names of 8 bytes: the text holds both with the padding after.
  ASSERT_TRUE(chunk.reserve(2, 2 * 9 + kReadAhead));
  padded_text name("abcdefgh");
  ASSERT_TRUE(chunk.fits(8));
  chunk.add(name.view(), 1, hit{}, hit_rank{});
  EXPECT_FALSE(chunk.fits(10));  // the text is full
  ASSERT_TRUE(chunk.fits(8));
  chunk.add(name.view(), 2, hit{}, hit_rank{});
  EXPECT_FALSE(chunk.fits(0));  // no line left
  chunk.clear();
  EXPECT_TRUE(chunk.empty());
  EXPECT_TRUE(chunk.fits(8));
  fail_allocations_after(1);
  EXPECT_FALSE(chunk.reserve(4, 1000));
  fail_allocations_after(-1);
  EXPECT_EQ(chunk.room(), 0u);
  EXPECT_FALSE(chunk.fits(0));
}

}  // namespace
}  // namespace pairhits
