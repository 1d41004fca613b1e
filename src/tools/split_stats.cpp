/*
 * Writes, reads and combines the stats a split keeps beside its parts, as a line-based text file
 * whose first line names its version. The writer always writes version 4; the reader also takes
 * versions 1 to 3, parsing only the lines those versions hold and leaving the later values zeroed,
 * then checks the ranges of what it read. Strings go as counted strings so they may hold spaces or
 * line feeds. combine_split_stats folds the stats of splits made one after another into those of
 * one load, and write_split_messages turns stats into the run's messages.
 */
#include "tools/split_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/fd_write.h"
#include "messages.h"
#include "program_limits.h"

namespace pairhits {

namespace {
// Version 2 adds a line: the number of parts, and the "# Fields:" header
// check (whether it runs, the four fields, the first header); version 1
// files are read as of an unknown number of parts, without the check.
// Version 3 adds the lines with text in a value field, the marks of
// --marks, the lines that ended in neither, and the names' endings.
// Version 4 adds the column options' line: thresholds given, lines they
// dropped, and the note on the columns.
constexpr char kHeader[] = "pairhits-split-stats 4";
constexpr char kHeaderV3[] = "pairhits-split-stats 3";
constexpr char kHeaderV2[] = "pairhits-split-stats 2";
constexpr char kHeaderV1[] = "pairhits-split-stats 1";

// A string with its length before it: names and texts may hold any byte but zero.
void write_counted(std::FILE* f, const std::string& text) {
  std::fprintf(f, "%zu ", text.size());
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
}

bool read_counted(std::FILE* f, std::string& text) {
  std::size_t length = 0;
  // The single space after the length must be there, and a length of 1 << 20 (1048576) or more
  // fails the read.
  if (std::fscanf(f, "%zu", &length) != 1 || std::fgetc(f) != ' ' || length >= (1u << 20)) return false;
  text.assign(length, '\0');
  return std::fread(text.data(), 1, length, f) == length;
}
}  // namespace

bool write_split_stats(const char* path, const split_stats& s) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  const load_stats& c = s.counts;
  // The header line, then the number of table names that follow as counted strings.
  std::fprintf(f, "%s\n%zu\n", kHeader, s.tables.size());
  for (const std::string& t : s.tables) write_counted(f, t);
  std::fprintf(f, "%llu %llu %d %llu %llu %llu %llu %llu %d %d\n", c.skipped, c.first_skipped,
               c.first_skipped_table, c.complete, c.marked, c.mate1, c.mate2, c.unmated, c.default_columns ? 1 : 0,
               static_cast<int>(s.last_mate));
  std::fprintf(f, "%d %d %d %d %d %d ", s.parts, c.check_header ? 1 : 0, c.fields_read[0], c.fields_read[1],
               c.fields_read[2], c.fields_read[3]);
  write_counted(f, c.fields_header);
  std::fprintf(f, "%llu %llu %d %d ", c.texts.lines, c.texts.first, c.texts.first_table, c.texts.value);
  write_counted(f, c.marks);
  int endings = 0;
  // Counts the endings with any line so the reader knows how many triples follow: ending1[3] = 2
  // with all others zero writes "1 3 2 0".
  for (std::size_t k = 0; k < c.endings.ending1.size(); ++k) endings += c.endings.ending1[k] + c.endings.ending2[k] > 0;
  std::fprintf(f, "%llu %llu %d", c.unmarked, c.endings.names, endings);
  for (std::size_t k = 0; k < c.endings.ending1.size(); ++k) {
    if (c.endings.ending1[k] + c.endings.ending2[k] > 0) {
      std::fprintf(f, " %zu %llu %llu", k, c.endings.ending1[k], c.endings.ending2[k]);
    }
  }
  std::fputc('\n', f);
  std::fprintf(f, "%d %llu ", s.thresholds ? 1 : 0, c.filtered);
  write_counted(f, s.columns_warning);
  // The error flag is taken before fclose; both it and the close must succeed.
  const bool written = std::ferror(f) == 0;
  return std::fclose(f) == 0 && written;
}

bool read_split_stats(const char* path, split_stats& s) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  // One byte over sizeof kHeader, so fgets takes a 22-character header and its LF together; the
  // older headers have the same length.
  char header[sizeof kHeader + 1] = {};
  std::size_t tables = 0;
  // A prefix test; the headers differ only in their last character, so each test picks one
  // version.
  const auto starts = [&](const char* text) { return std::strncmp(header, text, std::strlen(text)) == 0; };
  bool ok = std::fgets(header, sizeof header, f) != nullptr;
  const bool v1 = ok && starts(kHeaderV1);
  const bool v2 = ok && starts(kHeaderV2);
  const bool v3 = ok && starts(kHeaderV3);
  // An unknown header or a missing table count clears ok, and every later step is skipped through
  // it.
  ok = ok && (v1 || v2 || v3 || starts(kHeader)) && std::fscanf(f, "%zu", &tables) == 1;
  s.tables.clear();
  for (std::size_t i = 0; ok && i < tables; ++i) {
    std::string name;
    ok = read_counted(f, name);
    s.tables.push_back(name);
  }
  load_stats& c = s.counts;
  int default_columns = 0;
  int last_mate = 0;
  ok = ok && std::fscanf(f, "%llu %llu %d %llu %llu %llu %llu %llu %d %d", &c.skipped, &c.first_skipped,
                         &c.first_skipped_table, &c.complete, &c.marked, &c.mate1, &c.mate2, &c.unmated,
                         &default_columns, &last_mate) == 10;
  c.default_columns = default_columns != 0;
  s.last_mate = last_mate;
  int check_header = 0;
  int* fields = c.fields_read;
  c.fields_header.clear();
  s.parts = 0;
  // Version 1 has no line of parts and fields, so parts stays 0 (not known) and the fields header
  // stays empty.
  ok = ok && (v1 || (std::fscanf(f, "%d %d %d %d %d %d", &s.parts, &check_header, &fields[0], &fields[1], &fields[2],
                                 &fields[3]) == 6 &&
                     std::fgetc(f) == ' ' && read_counted(f, c.fields_header)));
  // Reset before reading, so a version 1 or 2 file leaves these zeroed rather than holding what
  // `s` held before.
  c.texts = text_values{};
  c.marks.clear();
  c.unmarked = 0;
  c.endings = name_endings{};
  int endings = 0;
  ok = ok && (v1 || v2 ||
              (std::fscanf(f, "%llu %llu %d %d", &c.texts.lines, &c.texts.first, &c.texts.first_table,
                           &c.texts.value) == 4 &&
               std::fgetc(f) == ' ' && read_counted(f, c.marks) &&
               std::fscanf(f, "%llu %llu %d", &c.unmarked, &c.endings.names, &endings) == 3));
  for (int k = 0; ok && k < endings; ++k) {
    std::size_t at = 0;
    unsigned long long one = 0;
    unsigned long long two = 0;
    // An ending index outside ending1 fails the whole read.
    ok = std::fscanf(f, "%zu %llu %llu", &at, &one, &two) == 3 && at < c.endings.ending1.size();
    if (ok) {
      c.endings.ending1[at] = one;
      c.endings.ending2[at] = two;
    }
  }
  int thresholds = 0;
  c.filtered = 0;
  s.columns_warning.clear();
  ok = ok && (v1 || v2 || v3 ||
              (std::fscanf(f, "%d %llu", &thresholds, &c.filtered) == 2 && std::fgetc(f) == ' ' &&
               read_counted(f, s.columns_warning)));
  s.thresholds = thresholds != 0;
  // A value kind above 2 fails, and when text lines were counted, their first table must be one of
  // the tables read.
  ok = ok && c.texts.value >= 0 && c.texts.value <= 2 && c.texts.first_table >= 0 &&
       (c.texts.lines == 0 || static_cast<std::size_t>(c.texts.first_table) < tables);
  ok = ok && s.parts >= 0 && s.parts <= kMaxParts;
  c.check_header = check_header != 0;
  for (int k = 0; k < 4; ++k) ok = ok && fields[k] >= 0 && fields[k] < kMaxField;
  std::fclose(f);
  // Skipped lines must likewise name a table that was read.
  return ok && c.first_skipped_table >= 0 && (c.skipped == 0 || static_cast<std::size_t>(c.first_skipped_table) < tables);
}

split_stats combine_split_stats(const std::vector<split_stats>& splits) {
  split_stats all;
  load_stats& c = all.counts;
  for (const split_stats& s : splits) {
    const load_stats& p = s.counts;
    // Only the first split with skipped lines sets the first one, its table index moved past the
    // tables before it: after splits of 2 tables, a first_skipped_table of 1 becomes 3.
    if (c.skipped == 0 && p.skipped > 0) {
      c.first_skipped = p.first_skipped;
      c.first_skipped_table = static_cast<int>(all.tables.size()) + p.first_skipped_table;
    }
    c.skipped += p.skipped;
    text_values texts = p.texts;
    // The same shift for the first table with text values, made on a copy before adding.
    texts.first_table += static_cast<int>(all.tables.size());
    c.texts.add(texts);
    // The marks of the last split in the list are kept.
    c.marks = p.marks;
    c.unmarked += p.unmarked;
    c.endings.add(p.endings);
    c.complete += p.complete;
    c.filtered += p.filtered;
    all.thresholds = all.thresholds || s.thresholds;
    if (all.columns_warning.empty()) all.columns_warning = s.columns_warning;
    c.marked += p.marked;
    c.mate1 += p.mate1;
    c.mate2 += p.mate2;
    // Lines before this split's first mate mark carry the mate the splits before ended with.
    (all.last_mate == 1 ? c.mate1 : all.last_mate == 2 ? c.mate2 : c.unmated) += p.unmated;
    c.default_columns = c.default_columns && p.default_columns;
    // The splits of one run read the same fields; the first header of the
    // whole run is the one checked.
    c.check_header = p.check_header;
    std::copy(std::begin(p.fields_read), std::end(p.fields_read), c.fields_read);
    if (c.fields_header.empty()) c.fields_header = p.fields_header;
    // Must come after the unmated lines are filed, which need the previous split's mate; a split
    // that named no mate leaves it as it was.
    if (s.last_mate != 0) all.last_mate = s.last_mate;
    // Appended last, because the table shifts above need the count of the tables before this
    // split.
    all.tables.insert(all.tables.end(), s.tables.begin(), s.tables.end());
  }
  return all;
}

bool write_split_messages(int err_fd, const split_stats& stats) {
  std::vector<const char*> names;
  for (const std::string& t : stats.tables) names.push_back(t.c_str());
  // Names are passed only when there are several tables, so a single table is not named in the
  // messages.
  const bool warned = write_load_messages(err_fd, stats.counts, names.size() > 1 ? names.data() : nullptr);
  if (stats.columns_warning.empty()) return warned;
  write_message(err_fd, stats.columns_warning.c_str());
  return true;
}

}  // namespace pairhits
