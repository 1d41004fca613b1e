// What a load saw, and how it ended: the counts behind the messages after
// it. The loader and the split count; the messages read them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pairhits {

// write_failed and stopped are the split's (tools/part_split.h).
enum class load_status { ok, alloc_failed, realloc_failed, read_failed, write_failed, stopped };

// Complete lines with a value field that is not wholly a number (read as
// far as it is one, 0 if not at all): how many, and the first of them.
struct text_values {
  unsigned long long lines = 0;
  unsigned long long first = 0;  // its line number, within its table
  int first_table = 0;           // which table that line is in
  int value = 0;                 // its first such field: 1 for the first value, 2 for the second

  void count(unsigned long long line, int table, int which) {
    if (lines++ > 0) return;
    first = line;
    first_table = table;
    value = which;
  }
  // Adds counts of other lines, the first of all being the earliest.
  void add(const text_values& other) {
    if (other.lines == 0) return;
    if (lines == 0 || other.first_table < first_table || (other.first_table == first_table && other.first < first)) {
      first = other.first;
      first_table = other.first_table;
      value = other.value;
    }
    lines += other.lines;
  }
};

// The endings of read names that carry no mate mark the run knows, for a
// warning that names the marks they do carry: the name fields' last two
// bytes, counted by the first when the second is '1' or '2'.
struct name_endings {
  unsigned long long names = 0;  // name fields counted, whatever their ending
  std::array<unsigned long long, 256> ending1{};  // "X1" by X
  std::array<unsigned long long, 256> ending2{};  // "X2" by X

  void count(std::string_view field) {
    ++names;
    if (field.size() < 2) return;
    const auto first = static_cast<unsigned char>(field[field.size() - 2]);
    if (field.back() == '1') ++ending1[first];
    if (field.back() == '2') ++ending2[first];
  }
  void add(const name_endings& other) {
    names += other.names;
    for (std::size_t k = 0; k < ending1.size(); ++k) {
      ending1[k] += other.ending1[k];
      ending2[k] += other.ending2[k];
    }
  }
  // The marks "X1" and "X2" that more than half of the names end in, both
  // of them seen; X is a character a shell takes as it is. Empty if none.
  std::string common_marks() const;
};

// Counted as the load goes, for the messages after it.
struct load_stats {
  unsigned long long skipped = 0;        // incomplete lines, other than empty or '#' ones
  unsigned long long first_skipped = 0;  // line number of the first of them, within its table
  int first_skipped_table = 0;           // which table that line is in
  unsigned long long complete = 0;       // complete hit lines
  unsigned long long filtered = 0;       // complete lines that a threshold dropped
  unsigned long long marked = 0;         // complete lines whose field 1 holds "/1" or "/2"
  unsigned long long mate1 = 0;          // complete lines filed under mate 1
  unsigned long long mate2 = 0;          // complete lines filed under mate 2 by a "/2"
  unsigned long long unmated = 0;        // complete lines read before any line named a mate
  bool default_columns = true;           // every complete line so far has BLAST's default columns
  text_values texts;                     // complete lines with text in a value field
  // Under --marks ("M1,M2", else empty): lines with every field needed
  // whose name field ends in neither mark; and the endings of those names,
  // or, without --marks, of the complete lines' name fields that hold no mark.
  std::string marks;
  unsigned long long unmarked = 0;
  name_endings endings;
  const char* read_error = nullptr;      // why reading failed
  int read_error_table = 0;              // which table it failed in
  // The fields read (the name's, the values', the target's, from 0), for
  // the messages; the "# Fields:" header check (fields_header.h): whether it
  // runs, and the first header line, once one is seen.
  int fields_read[4] = {};
  bool check_header = false;
  std::string fields_header;
};

}  // namespace pairhits
