// Whole runs in process: tables given as strings, compared with a plain model
// of the rules and with hand-written expectations.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "blast_parser.h"
#include "held_lines.h"
#include "messages.h"
#include "plain_model.h"
#include "test_files.h"

namespace pairhits {
namespace {

using namespace std::string_literals;


// A run on `threads` threads, reading `read_bytes` at a time.
outcome run(const std::string& table, int threads = 1, std::size_t read_bytes = std::size_t{1} << 20) {
  // The table is served through an in-memory descriptor, and report and warnings are captured on
  // two separate ones, so each outcome holds the report text, the warning text and the exit
  // status, in that order.
  MemoryFile in(table);
  MemoryFile out;
  MemoryFile err;
  const int status = pairhits_run(in.fd(), out.fd(), err.fd(), read_bytes, line_format(), threads);
  return {out.text(), err.text(), status};
}

// Thread counts that every randomized comparison runs with: one, as many as
// CI's cores, more, and a count that divides nothing evenly.
constexpr int kThreadCounts[] = {1, 2, 3, 7};

// The warnings after a load that explain an empty or wrong report.
const std::string kOnlyMate1 = kOnlyMate1Text;
const std::string kOnlyMate2 = kOnlyMate2Text;
const std::string kNoMarks = kNoMarksText;
// The no-marks warning for names that mostly end in `m1` and `m2`.
std::string no_marks_naming(const std::string& m1, const std::string& m2) {
  // Keeps the shared no-marks text up to the words "for names such" and adds a suggestion naming
  // the two endings. For example, "_1" and "_2" give "...the names end in _1 and _2: give --marks
  // _1,_2 ...". If the words are not found, substr keeps the whole text.
  const std::string text = kNoMarksText;
  return text.substr(0, text.find("for names such")) + "the names end in " + m1 + " and " + m2 + ": give --marks " +
         m1 + "," + m2 + " (or, for R1 and R2 tables with the same names, -1 R1.tsv -2 R2.tsv)\n";
}
const std::string kDefaultColumns = kDefaultColumnsText;
const std::string kNothingRead = kNothingReadText;

// The skipped-lines message for `skipped` lines, the first at line `first`.
std::string skip_warning(long skipped, long first) {
  // Only the skipped count and the first skipped line are set. The wording comes from the same
  // function the program prints with, so the expectations follow any change to the text.
  load_stats stats;
  stats.skipped = static_cast<unsigned long long>(skipped);
  stats.first_skipped = static_cast<unsigned long long>(first);
  return skip_warning_text(stats, nullptr);
}

// The rules written as plainly as possible: split on line ends, split on
// TABs, strtod, a map of names, printf.
std::string model(const std::string& table, std::string* warning = nullptr, model_files* files = nullptr) {
  std::vector<std::string> lines;
  std::string current;
  bool pending = false;
  // Either '\n' or '\r' ends a line, and a CR directly followed by LF counts as one ending. For
  // example, "a\r\nb\rc" gives the lines "a", "b" and "c".
  for (std::size_t i = 0; i < table.size(); ++i) {
    char c = table[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(current);
      current.clear();
      pending = false;
      if (c == '\r' && i + 1 < table.size() && table[i + 1] == '\n') ++i;
    } else {
      current += c;
      pending = true;
    }
  }
  // A last line without an ending is still kept, but a final ending adds no empty line. An empty
  // table gives no lines at all.
  if (pending) lines.push_back(current);

  model_reads reads;
  // The mate carries over from line to line: a name without "/1" or "/2" takes the last mark seen.
  // It is 0 until the first mark.
  int mate = 0;
  // `first` is the one-based number of the first skipped line, counting blank and '#' lines too,
  // because n indexes every line.
  long skipped = 0, first = 0;
  long complete = 0, marked = 0, mate1 = 0, mate2 = 0;
  std::map<std::string, long> endings;  // of the unmarked name fields
  load_stats texts;  // lines with text in a value field
  // Stays true only while every complete line has exactly 12 fields and fields 7 to 10 are all
  // digits. An empty field passes `whole`, since find_first_not_of on an empty string returns
  // npos.
  bool default_columns = true;
  auto whole = [](const std::string& f) { return f.find_first_not_of("0123456789") == std::string::npos; };
  bool at_top = true;  // no line yet but empty and '#' ones
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::vector<std::string> fields = tab_fields(line);
    // Only the first line that is neither empty nor '#' may be a header. The indices 0, 2 and 6
    // are those of the name and the two value columns read below. A line model_header accepts is
    // dropped without being counted as skipped.
    if (at_top && !line.empty() && line[0] != '#') {
      at_top = false;
      if (model_header(fields, 0, 2, 6)) continue;
    }
    bool has_mark = false;
    if (!fields.empty()) {
      // Marks are looked for before the completeness check, so even a skipped line such as "# x/2"
      // or "r1/1\ta\tb" changes the carried mate. "/2" is checked second, so a name like "x/1/2"
      // counts as mate 2.
      if (fields[0].find("/1") != std::string::npos) mate = 1;
      if (fields[0].find("/2") != std::string::npos) mate = 2;
      has_mark = fields[0].find("/1") != std::string::npos || fields[0].find("/2") != std::string::npos;
    }
    // A line is skipped if it has fewer than 9 fields, a name shorter than 2 bytes, or a zero byte
    // anywhere.
    if (fields.size() < 9 || fields[0].size() < 2 || line.find('\0') != std::string::npos) {
      // Blank and '#' lines are skipped without being counted, and the post-increment records only
      // the first counted line's number.
      if (!line.empty() && line[0] != '#' && skipped++ == 0) first = static_cast<long>(n + 1);
      continue;
    }
    ++complete;
    // The last two bytes of each unmarked name are tallied, to find a pair of endings to suggest
    // as marks.
    if (!has_mark) ++endings[fields[0].substr(fields[0].size() - 2)];
    if (!model_number(fields[2]) || !model_number(fields[6])) {
      // Records the line and which value is text: 1 when field 3 is not a number, 2 when only
      // field 7 is not.
      texts.texts.count(n + 1, 0, model_number(fields[2]) ? 2 : 1);
    }
    marked += has_mark;
    // These count lines by their carried mate, unmarked ones included. Lines before any mark (mate
    // 0) count in neither.
    mate1 += mate == 1;
    mate2 += mate == 2;
    default_columns = default_columns && fields.size() == 12 && whole(fields[6]) && whole(fields[7]) &&
                      whole(fields[8]) && whole(fields[9]);
    // The read's key is its name minus the last two bytes, whether or not those are a mark. For
    // example, "rB/1" and "a_x" give "rB" and "a".
    auto& lists = reads[fields[0].substr(0, fields[0].size() - 2)];
    // Mate 0 is not 1, so lines before any mark are filed with mate 2.
    auto& list = mate == 1 ? lists.first : lists.second;
    bool seen = false;
    // Within one mate's list a target (field 9) is kept only the first time. Later lines with the
    // same target are dropped, values and all.
    for (const model_hit& k : list) seen = seen || k.target == fields[8];
    if (!seen) {
      // strtod with no end pointer reads as much as forms a number after leading blanks, giving 0
      // if none. For example, "97.3abc" reads as 97.3 and "NA" as 0.
      list.push_back({fields[8], std::strtod(fields[2].c_str(), nullptr),
                      std::strtod(fields[6].c_str(), nullptr)});
    }
  }
  const std::string out = model_report(reads);
  if (files != nullptr) *files = model_pair_files(reads, complete, skipped);
  if (warning != nullptr) {
    warning->clear();
    if (skipped > 0) *warning = skip_warning(skipped, first);
    // The value columns' zero-based positions, which the message prints one-based, as field 3 and
    // field 7.
    texts.fields_read[1] = 2;
    texts.fields_read[2] = 6;
    // The warnings are built in the order the program prints them (skipped lines, text values,
    // nothing read, default columns, marks, mates), because the test compares whole texts.
    if (texts.texts.lines > 0) *warning += text_values_text(texts, nullptr);
    if (complete == 0 && skipped > 0) *warning += kNothingRead;
    if (complete > 0 && default_columns) *warning += kDefaultColumns;
    // The pair X1, X2 that more than half of the names end in, if any.
    std::string pair;
    // Only an ending whose second byte is '1' is paired, with the same first byte plus '2'. The
    // map iterates in byte order, so the last qualifying pair wins. For example, r_1, r_2, s.1,
    // t.2 and u.x give 2*(1+1) = 4 for both "_" and ".", which is not more than 5 complete lines,
    // so no pair is found.
    for (const auto& [end, count] : endings) {
      const std::string other = end.substr(0, 1) + "2";
      // The first byte must be alphanumeric or one of the listed marks; other first bytes are
      // never offered in a suggestion.
      const bool shell_plain = std::isalnum(static_cast<unsigned char>(end[0])) ||
                               std::string("._-:/+=@%^~").find(end[0]) != std::string::npos;
      if (end[1] == '1' && endings.count(other) > 0 && shell_plain && 2 * (count + endings[other]) > complete) {
        pair = end.substr(0, 1);
      }
    }
    // A suggestion is made only when no complete line had a mark.
    if (complete > 0 && marked == 0) *warning += pair.empty() ? kNoMarks : no_marks_naming(pair + "1", pair + "2");
    // Lines were marked but none came out as mate 1, so only mate 2 was seen.
    if (marked > 0 && mate1 == 0) *warning += kOnlyMate2;
    if (marked > 0 && mate2 == 0) *warning += kOnlyMate1;
  }
  return out;
}

std::string hit_line(const std::string& field1, const std::string& col3, const std::string& col7,
                     const std::string& target, const std::string& end = "\n") {
  // Builds a nine-field line: the name, a fixed subject, col3 as field 3, three fixed numbers,
  // col7 as field 7, a fixed number, and the target as field 9.
  return field1 + "\tsubject\t" + col3 + "\t100\t0\t0\t" + col7 + "\t180\t" + target + end;
}

// rB/1's second line repeats target T1 and is dropped. Reads come out in name order, values joined
// as mate 1 then mate 2. Numbers print in %g form, so 99.0 becomes 99, 0.00001 becomes 1e-05 and
// 3.5e6 becomes 3.5e+06.
TEST(Run, WorkedExample) {
  const std::string table = hit_line("rB/1", "99.0", "0.00001", "T1") + hit_line("rA/2", "88", "0.5", "T2") +
                            hit_line("rB/2", "97.5", "3.5e6", "T1") + hit_line("rB/1", "50", "2", "T1") +
                            hit_line("rA/1", "90", "0.25", "T2");
  outcome o = run(table);
  EXPECT_EQ(o.out, "rA\t90,88\t0.25,0.5\tT2\nrB\t99,97.5\t1e-05,3.5e+06\tT1\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST(Run, HandWrittenRules) {
  struct row {
    const char* what;
    std::string table;
    std::string out;
    std::string err;
  };
  // Traces: in "first of a duplicate target", mate 2 keeps B=1 and A=2, and mate 1 keeps A=3 and
  // B=4, giving A 3,2 and B 4,1 in mate 1's order. In "mate 0 files under mate 2", a_x comes
  // before any mark and lands in a's mate 2 list. b_x takes a/1's mate 1, and b_y carries mate 2
  // but repeats target U.
  const std::vector<row> rows = {
      {"empty table", "", "", ""},
      {"one mate only", hit_line("r/1", "1", "2", "T") + hit_line("r/1", "3", "4", "U"), "", kOnlyMate1},
      {"no mate marks, the names' own named", hit_line("r_1", "1", "2", "T") + hit_line("r_2", "3", "4", "T"), "",
       no_marks_naming("_1", "_2")},
      {"no mate marks, nor a pair of endings that most names share",
       hit_line("r_1", "1", "2", "T") + hit_line("r_2", "3", "4", "T") + hit_line("s.1", "1", "2", "T") +
           hit_line("t.2", "1", "2", "T") + hit_line("u.x", "1", "2", "T"),
       "", kNoMarks},
      {"BLAST's default columns",
       "r/1\ts\t99\t100\t0\t0\t1\t100\t5\t104\t1e-40\t180\nr/2\ts\t98\t100\t0\t0\t1\t100\t5\t104\t1e-39\t180\n",
       "r\t99,98\t1,1\t5\n", kDefaultColumns},
      {"nothing reads as a hit line", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "",
       skip_warning(4, 1) + kNothingRead},
      {"byte-wise order", hit_line("r9/1", "1", "1", "T") + hit_line("r9/2", "2", "2", "T") +
                              hit_line("r10/1", "3", "3", "T") + hit_line("r10/2", "4", "4", "T") +
                              hit_line("R1/1", "5", "5", "T") + hit_line("R1/2", "6", "6", "T"),
       "R1\t5,6\t5,6\tT\nr10\t3,4\t3,4\tT\nr9\t1,2\t1,2\tT\n", ""},
      {"mate 0 files under mate 2, then carries over",
       hit_line("a_x", "1", "1", "T") + hit_line("a/1", "2", "2", "T") + hit_line("b_x", "3", "3", "U") +
           hit_line("b/2", "4", "4", "U") + hit_line("b_y", "5", "5", "U"),
       "a\t2,1\t2,1\tT\nb\t3,4\t3,4\tU\n", ""},
      {"first of a duplicate target kept; lines follow mate 1's order",
       hit_line("r/2", "1", "1", "B") + hit_line("r/2", "2", "2", "A") + hit_line("r/2", "9", "9", "A") +
           hit_line("r/1", "3", "3", "A") + hit_line("r/1", "4", "4", "B") + hit_line("r/1", "8", "8", "A"),
       "r\t3,2\t3,2\tA\nr\t4,1\t4,1\tB\n", ""},
      {"grouping does not need adjacency",
       hit_line("p/1", "1", "1", "T") + hit_line("q/1", "2", "2", "T") + hit_line("q/2", "3", "3", "T") +
           hit_line("p/2", "4", "4", "T"),
       "p\t1,4\t1,4\tT\nq\t2,3\t2,3\tT\n", ""},
      {"comments and blank lines are skipped quietly",
       "# BLASTN 2.12.0+\n# Query: r/1\n\n" + hit_line("r/1", "1", "1", "T") + "\r\n" +
           hit_line("r/2", "2", "2", "T"),
       "r\t1,2\t1,2\tT\n", ""},
      {"incomplete lines are counted and skipped",
       "garbage\n" + hit_line("r/1", "1", "1", "T") + "x\ty\n" + hit_line("r/2", "2", "2", "T"),
       "r\t1,2\t1,2\tT\n", skip_warning(2, 1)},
      {"one incomplete line", hit_line("r/1", "1", "1", "T") + "\t\t\t\n" + hit_line("r/2", "2", "2", "T"),
       "r\t1,2\t1,2\tT\n", skip_warning(1, 2)},
      {"a line with a zero byte is skipped, its neighbours are not",
       hit_line("r/1", "1", "1", "T") + hit_line("r/2", "5", "5", "T\0Z"s) + hit_line("r/2", "2", "2", "T"),
       "r\t1,2\t1,2\tT\n", skip_warning(1, 2)},
      {"lone CR ends a line", hit_line("r/1", "1", "1", "T", "\r") + hit_line("r/2", "2", "2", "T", "\r"),
       "r\t1,2\t1,2\tT\n", ""},
      {"numbers as strtod reads them and as %g prints them",
       hit_line("r/1", "98.765432", "1e-20", "T") + hit_line("r/2", "NA", "2.5e7", "T"),
       "r\t98.7654,0\t1e-20,2.5e+07\tT\n",
       "WARNING: 1 hit line has text where a number belongs, read as far as it is a number (0 if not at all): "
       "field 3 at line 2; check that --fields names the two value columns\n"},
      {"text in values: counted, the first line's first such field named; blanks around a number are none",
       hit_line("r/1", " 1", "2x", "T") + hit_line("r/2", "97.3abc", "-", "T") + hit_line("q/2", "5 ", "6", "T"),
       "r\t1,97.3\t2,0\tT\n",
       "WARNING: 2 hit lines have text where a number belongs, read as far as it is a number (0 if not at all), "
       "the first in field 7 at line 1; check that --fields names the two value columns\n"},
      {"out of range and special numbers",
       hit_line("r/1", "1e999", "nan", "T") + hit_line("r/2", "-1e999", "-1e-999", "T"),
       "r\tinf,-inf\tnan,-0\tT\n", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    outcome o = run(r.table);
    EXPECT_EQ(o.out, r.out);
    EXPECT_EQ(o.err, r.err);
    EXPECT_EQ(o.status, 0);
    std::string warning;
    // Each hand-written row is also checked against the model, since the randomized tests trust
    // the model as their only expectation.
    EXPECT_EQ(model(r.table, &warning), r.out) << "the model disagrees with the hand-written rule";
    EXPECT_EQ(warning, r.err);
  }
}

TEST(Run, ManyTargetsForOneMateAreAllKept) {
  // Reads of a few lines around one whose report is longer than the chunks
  // a threaded report is written in: its lines must stay together, in order.
  std::string table;
  std::string expected;
  const int n = 6000;  // well past any fixed-size list, and over 100 KB of report
  for (const char* other : {"a", "q"}) {
    table += hit_line(std::string(other) + "/1", "1", "1", "T") + hit_line(std::string(other) + "/2", "2", "2", "T");
    expected += std::string(other) + "\t1,2\t1,2\tT\n";
  }
  // Mate 1 gets targets T0 to T5999 ascending and mate 2 the same targets descending. The report
  // follows mate 1's order, pairing value i with mate 2's value 2.
  for (int i = 0; i < n; ++i) table += hit_line("r/1", std::to_string(i), "1", "T" + std::to_string(i));
  for (int i = n - 1; i >= 0; --i) table += hit_line("r/2", "2", "3", "T" + std::to_string(i));
  for (int i = 0; i < n; ++i) expected += "r\t" + std::to_string(i) + ",2\t1,3\tT" + std::to_string(i) + "\n";
  for (const char* other : {"s", "z"}) {
    table += hit_line(std::string(other) + "/1", "1", "1", "T") + hit_line(std::string(other) + "/2", "2", "2", "T");
    expected += std::string(other) + "\t1,2\t1,2\tT\n";
  }
  // Every thread count must give the same report, byte for byte.
  for (const int threads : kThreadCounts) EXPECT_EQ(run(table, threads).out, expected) << threads << " threads";
}

// Random tables that stress every rule at once: few names (so records grow
// and repeat), few targets (so duplicates are common), all line ends, odd
// numbers, incomplete lines and comments.
std::string random_table(std::mt19937& random, int lines) {
  auto pick = [&](std::initializer_list<const char*> choices) {
    // Picks a choice by taking the generator's value modulo the number of choices.
    return std::string(*(choices.begin() + random() % choices.size()));
  };
  std::string table;
  // A header line of column words, or one that is none, after a comment or two.
  if (random() % 3 == 0) {
    table += pick({"", "# BLASTN 2.12.0+\n", "\n# Fields: query id\n"});
    table += pick({"qseqid", "QSEQID", "Query ID", "query", "qseqid/1", "sseqid", "qseqid "}) +
             pick({"\tsseqid\tpident\tlength\tmismatch\tgapopen\tevalue\tbitscore\tstaxids",
                   "\ttarget\tfident\talnlen\tmismatch\tgapopen\tqstart\tqend\ttstart\ttend\tevalue\tbits",
                   "\ts\t97.5\tl\tm\tg\tevalue\tb\tT1", "\ts\tNA\tl\tm\tg\t1e-5 \tb\tT1", "\tsseqid"}) +
             pick({"\n", "\r\n"});
  }
  for (int i = 0; i < lines; ++i) {
    // "\n" is three times as likely as "\r\n" or a lone "\r".
    std::string end = pick({"\n", "\n", "\n", "\r\n", "\r"});
    // One line in twenty is blank, a comment or incomplete, and one in twenty has a zero byte in
    // its target, so it is skipped. The marks in these lines still move the carried mate.
    switch (random() % 20) {
      case 0:
        table += pick({"", "# comment /1", "# x/2", "\t\t", "short\tline", "x", "r1/1\ta\tb"}) + end;
        continue;
      case 1:
        table += hit_line("r" + std::to_string(random() % 5) + pick({"/1", "/2"}), "1", "2",
                          "T\0"s + std::to_string(random() % 3)) + end;
        continue;
      default:
        break;
    }
    std::string name = pick({"r", "R", "read", "r1", "r10", "\xc3\xa9", "a:b:1101"}) + std::to_string(random() % 40);
    // "/1" and "/2" are weighted double. "/1/2" reads as mate 2, while "_1" and "/3" carry no
    // mark.
    std::string suffix = pick({"/1", "/2", "/1", "/2", "_1", "/1/2", "/3"});
    std::string col3 = pick({"98.000", "100", "97.5", "NA", "1e999", "0x1p4", " 7", "-0", "99.12345678", "3abc", " "});
    std::string col7 = pick({"2.56e-45", "0", "1e-5", "3.5e6", "inf", "-nan", "1e-400", "123456789"});
    std::string target = pick({"1050", "1000", "T1", "g5_0", "g5_1", "a b"});
    std::string extra = random() % 5 == 0 ? "\textra\tfields" : "";
    // The double tab adds an empty field and shifts every column by one. The values then read as
    // "s" (text, 0) and "3", and the target becomes "8".
    std::string gap = random() % 7 == 0 ? "\t\t" : "\t";
    table += name + suffix + gap + "s\t" + col3 + "\t1\t2\t3\t" + col7 + "\t8\t" + target + extra + end;
  }
  return table;
}

TEST(Run, AgreesWithPlainModelOnRandomTables) {
  // A fixed seed makes each round repeatable. ASSERT stops at the first disagreement, so the round
  // and thread count in the message name it.
  std::mt19937 random(2026);
  for (int round = 0; round < 400; ++round) {
    const std::string table = random_table(random, 1 + static_cast<int>(random() % 300));
    std::string warning;
    const std::string expected = model(table, &warning);
    // Small reads give the threads many small batches.
    const std::size_t read_bytes = round % 2 == 0 ? std::size_t{1} << 20 : 64 + random() % 2000;
    for (const int threads : kThreadCounts) {
      outcome o = run(table, threads, read_bytes);
      ASSERT_EQ(o.out, expected) << "round " << round << ", " << threads << " threads";
      ASSERT_EQ(o.err, warning) << "round " << round << ", " << threads << " threads";
      ASSERT_EQ(o.status, 0);
    }
  }
}

TEST(Run, HeldBackLinesAgreeWithPlainModel) {
  // Lines held back from the first on, in chunks of a few lines (a chunk
  // full at every line, and chunks that end anywhere in a batch), filed in
  // name order; a name longer than a whole chunk is filed as it comes.
  std::mt19937 random(4242);
  // At 200 bytes, the name is longer than a whole chunk of held lines.
  const std::string long_name = std::string(200, 'r');
  for (const std::size_t held : {1, 5, 64}) {
    const HeldLines hold(held);
    for (int round = 0; round < 60; ++round) {
      std::string table = random_table(random, 1 + static_cast<int>(random() % 300));
      // Every fourth round puts the long name's mate 2 line before its mate 1 line, between two
      // random stretches of table.
      if (round % 4 == 0) table += hit_line(long_name + "/2", "1", "2", "T1") + hit_line(long_name + "/1", "3", "4", "T1");
      table += random_table(random, static_cast<int>(random() % 50));
      std::string warning;
      const std::string expected = model(table, &warning);
      const std::size_t read_bytes = round % 2 == 0 ? std::size_t{1} << 20 : 64 + random() % 2000;
      for (const int threads : kThreadCounts) {
        outcome o = run(table, threads, read_bytes);
        ASSERT_EQ(o.out, expected) << "held " << held << ", round " << round << ", " << threads << " threads";
        ASSERT_EQ(o.err, warning) << "held " << held << ", round " << round << ", " << threads << " threads";
      }
    }
  }
}

// A run with every file beside the report, and the report tidy.
struct files_outcome {
  outcome o;
  std::string summary, counts, unpaired;
};

files_outcome run_with_files(const std::string& table, int threads, std::size_t read_bytes) {
  // Every extra output gets its own in-memory descriptor, the report is written tidy, and the
  // sample is named "S".
  MemoryFile in(table), out, err, summary, counts, unpaired;
  report_outputs files;
  files.summary_fd = summary.fd();
  files.counts_fd = counts.fd();
  files.unpaired_fd = unpaired.fd();
  files.tidy = true;
  files.sample = "S";
  const int status = pairhits_run(in.fd(), out.fd(), err.fd(), read_bytes, line_format(), threads, files);
  return {{out.text(), err.text(), status}, summary.text(), counts.text(), unpaired.text()};
}

TEST(Run, PairFilesAgreeWithPlainModel) {
  std::mt19937 random(35);
  for (int round = 0; round < 100; ++round) {
    const std::string table = random_table(random, 1 + static_cast<int>(random() % 300));
    std::string warning;
    model_files expected;
    model(table, &warning, &expected);
    const std::size_t read_bytes = round % 2 == 0 ? std::size_t{1} << 20 : 64 + random() % 2000;
    for (const int threads : kThreadCounts) {
      const files_outcome r = run_with_files(table, threads, read_bytes);
      const std::string at = "round " + std::to_string(round) + ", " + std::to_string(threads) + " threads";
      // The tidy report is one header line followed by the model's tidy rows.
      ASSERT_EQ(r.o.out, "read\ttarget\tpident_1\tpident_2\tevalue_1\tevalue_2\n" + expected.tidy) << at;
      ASSERT_EQ(r.o.err, warning) << at;
      ASSERT_EQ(r.counts, expected.counts) << at;
      ASSERT_EQ(r.unpaired, expected.unpaired) << at;
      // The summary's last line is the sample's figures.
      const std::size_t row = r.summary.rfind('\n', r.summary.size() - 2) + 1;
      ASSERT_EQ(r.summary.substr(row), "S" + expected.figures + "\n") << at;
    }
  }
}

TEST(Run, LongListsAgreeWithPlainModel) {
  // Hundreds of targets per mate, many repeated, mates interleaved: lists
  // grow past the size where they get a table of their targets.
  std::mt19937 random(5);
  for (int round = 0; round < 20; ++round) {
    std::string table;
    // Between 50 and 449 distinct targets, spread over only three reads, so each mate's list grows
    // long and repeats targets often.
    const int targets = 50 + static_cast<int>(random() % 400);
    for (int i = 0; i < 3000; ++i) {
      table += hit_line("r" + std::to_string(random() % 3) + (random() % 2 ? "/1" : "/2"),
                        std::to_string(i), std::to_string(random() % 100),
                        "t" + std::to_string(random() % static_cast<unsigned>(targets)));
    }
    const std::string expected = model(table);
    for (const int threads : kThreadCounts) {
      ASSERT_EQ(run(table, threads).out, expected) << "round " << round << ", " << threads << " threads";
    }
  }
}

TEST(Run, NumberTextsSharingPrefixesKeepTheirOwnValues) {
  // Conversions are remembered by the field's text: texts that agree in
  // their first 8 or 16 bytes, or are prefixes of one another, must not be
  // taken for each other, in whatever order they come.
  std::vector<std::string> texts;
  for (int k = 0; k < 20; ++k) {
    const std::string zeros(static_cast<std::size_t>(k), '0');
    texts.push_back("0." + zeros + "1");
    texts.push_back("0." + zeros + "12");
    texts.push_back("1e" + std::to_string(k));
    texts.push_back("1e-" + std::to_string(k));
    texts.push_back("-0." + zeros + "3");
  }
  // Same length, same first 8 bytes; and same length, same bytes 9 to 16.
  for (int n = 0; n < 1000; ++n) {
    char text[32];
    // For example, n = 7 gives "0.000000007", and every text of this family shares the first 8
    // bytes "0.000000".
    std::snprintf(text, sizeof text, "0.000000%03d", n);
    texts.push_back(text);
    // For example, n = 7 gives "007.00000000001": same length across the family, differing only in
    // the first three digits.
    std::snprintf(text, sizeof text, "%03d.00000000001", n);
    texts.push_back(text);
  }
  std::mt19937 random(17);
  std::string table;
  for (int i = 0; i < 20000; ++i) {
    // Consecutive lines share a read, one as mate 1 and one as mate 2, so every value appears in
    // the report.
    const std::string read = "r" + std::to_string(i / 2);
    table += hit_line(read + (i % 2 == 0 ? "/1" : "/2"), texts[random() % texts.size()],
                      texts[random() % texts.size()], "T");
  }
  ASSERT_EQ(run(table).out, model(table));
}

TEST(Run, AgreesWithPlainModelAcrossReadBuffers) {
  // Tables of several MiB: batches of lines meet the reader's buffer border.
  std::mt19937 random(31);
  for (int round = 0; round < 3; ++round) {
    const std::string table = random_table(random, 100000);
    // The default read size is 1 MiB, so tables over 3 MiB make the reader refill its buffer
    // several times.
    ASSERT_GT(table.size(), std::size_t{3} << 20);
    std::string warning;
    const std::string expected = model(table, &warning);
    for (const int threads : kThreadCounts) {
      outcome o = run(table, threads);
      ASSERT_EQ(o.out, expected) << "round " << round << ", " << threads << " threads";
      ASSERT_EQ(o.err, warning);
    }
  }
}

TEST(Run, ManyReadsAgreeWithPlainModel) {
  // Enough reads that the threaded report cuts the names into many ranges:
  // names of many lengths sharing prefixes, lines in random order.
  std::mt19937 random(41);
  std::vector<std::string> lines;
  for (int i = 0; i < 30000; ++i) {
    const std::string read = "A0:" + std::to_string(random() % 7) + ":" + std::to_string(i * 7919 % 100003);
    // Three lines per read with a random mate each, so some reads have only one mate and targets
    // repeat.
    for (int k = 0; k < 3; ++k) {
      lines.push_back(hit_line(read + (random() % 2 ? "/1" : "/2"), std::to_string(k), std::to_string(i % 13),
                               "t" + std::to_string(random() % 3)));
    }
  }
  // Shuffling scatters each read's lines, so grouping cannot rely on adjacency.
  std::shuffle(lines.begin(), lines.end(), random);
  std::string table;
  for (const std::string& l : lines) table += l;
  const std::string expected = model(table);
  for (const int threads : kThreadCounts) {
    ASSERT_EQ(run(table, threads).out, expected) << threads << " threads";
  }
}

TEST(Run, AllocationFailureGivesNoReport) {
  std::mt19937 random(99);
  const std::string table = random_table(random, 3000);
  // The report of an unhindered run is the reference every later success must equal.
  const std::string complete = run(table).out;
  ASSERT_FALSE(complete.empty());
  for (const int threads : {1, 3}) {
    // Lines held back too: the chunk's own allocations fail in turn.
    const HeldLines hold(threads == 3 ? 100 : 0);
    bool succeeded = false;
    // The number of allowed allocations grows from 0 until the run succeeds, so each allocation in
    // turn is the one that fails.
    for (long allowed = 0; !succeeded; ++allowed) {
      fail_allocations_after(allowed);
      outcome o = run(table, threads, 4096);
      // Failures are switched off again before any ASSERT can return, so a failed check does not
      // leave later code without memory.
      fail_allocations_after(-1);
      if (o.status == 0) {
        EXPECT_EQ(o.out, complete);
        succeeded = true;
      } else {
        // Every failed run must exit with 1, write no report and give only the malloc message.
        ASSERT_EQ(o.status, 1) << "allowed " << allowed << ", " << threads << " threads";
        ASSERT_EQ(o.out, "") << "allowed " << allowed;
        ASSERT_EQ(o.err, kMallocFailedText) << "allowed " << allowed;
      }
    }
  }
}

TEST(Run, LineTooLongForMemoryGivesReallocMessage) {
  // One line of over 3 MiB, longer than the 1 MiB read size, so the buffer must grow to hold it.
  const std::string table = hit_line("r/1", "1", "1", std::string(3 << 20, 'T'));
  fail_allocations_after(3);  // index, its root, the first buffer
  outcome o = run(table);
  fail_allocations_after(-1);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The failed growth gives the realloc message, not the malloc one, and no report.
  EXPECT_EQ(o.err, kReallocFailedText);
}

}  // namespace
}  // namespace pairhits
