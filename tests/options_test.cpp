// The run options (--fields, --marks, -1 / -2) against a plain model of
// their rules, on random tables: random fields, random marks, and random
// splits of a table into the tables of each mate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "blast_parser.h"
#include "messages.h"
#include "plain_model.h"
#include "test_files.h"

namespace pairhits {
namespace {

// Runs pairhits_main in-process on `args`; the outcome carries the exit status and the captured
// stdout and stderr.
outcome call(const std::vector<std::string>& args) { return call_program(pairhits_main, args); }

// How the model reads lines: fields from 0, and the marks.
struct reading {
  // Zero-based indices read by the model: q is the field whose tail holds the mate mark, a and b
  // the two value fields, t the target; the program is given each plus one.
  int q = 0, a = 2, b = 6, t = 8;
  bool marks = false;  // --marks m1,m2
  std::string m1 = "/1", m2 = "/2";
};

using reads = model_reads;

// The size check comes first, so the compare never starts before the string; an empty `m` always
// matches.
bool ends_in(const std::string& s, const std::string& m) {
  return s.size() >= m.size() && s.compare(s.size() - m.size(), m.size(), m) == 0;
}

// Files a table's LF-ended lines into `r`; `mate` is the table's (-1 / -2) or 0.
void model_table(const std::string& table, int mate, const reading& s, reads& r, load_stats& skipped, int number) {
  std::size_t start = 0;
  unsigned long long line_number = 0;
  bool at_top = true;  // no line yet but empty and '#' ones
  while (start < table.size()) {
    ++line_number;
    const std::size_t end = table.find('\n', start);
    const std::string line = table.substr(start, end - start);
    start = end + 1;
    const std::vector<std::string> f = tab_fields(line);
    // Only the first line that is neither empty nor '#' may be a header, and when model_header
    // takes it, it is neither filed nor counted as skipped.
    if (at_top && !line.empty() && line[0] != '#') {
      at_top = false;
      if (model_header(f, s.q, s.a, s.b)) continue;
    }
    // A line needs every field up to the highest index, e.g. indices 0, 2, 6, 8 need 9 fields.
    const std::size_t needed = static_cast<std::size_t>(std::max({s.q, s.a, s.b, s.t}) + 1);
    std::string name;
    int m = 0;
    bool ok = f.size() >= needed;
    if (ok) {
      const std::string& field = f[static_cast<std::size_t>(s.q)];
      // With -1 / -2 the table fixes the mate, and a missing mark leaves the whole field as the
      // name; without them, the mark alone decides, m1 tried first, and a field with neither gives
      // m = 0, so the line is skipped.
      if (mate != 0) {
        m = mate;
        const std::string& mark = mate == 1 ? s.m1 : s.m2;
        name = ends_in(field, mark) ? field.substr(0, field.size() - mark.size()) : field;
      } else {
        m = ends_in(field, s.m1) ? 1 : ends_in(field, s.m2) ? 2 : 0;
        if (m != 0) name = field.substr(0, field.size() - (m == 1 ? s.m1 : s.m2).size());
      }
      // A field that is just the mark, such as "/1", leaves an empty name, and the line is
      // skipped.
      ok = m != 0 && !name.empty();
    }
    if (!ok) {
      // Empty and '#' lines are never counted; the post-increment is 0 only on the first skipped
      // line, so its line number and table are kept.
      if (!line.empty() && line[0] != '#' && skipped.skipped++ == 0) {
        skipped.first_skipped = line_number;
        skipped.first_skipped_table = number;
      }
      continue;
    }
    ++skipped.complete;
    const bool number_a = model_number(f[static_cast<std::size_t>(s.a)]);
    // The last argument names the first value that is not a number: 1 when a is not, else 2 for b.
    if (!number_a || !model_number(f[static_cast<std::size_t>(s.b)])) {
      skipped.texts.count(line_number, number, number_a ? 2 : 1);
    }
    auto& list = m == 1 ? r[name].first : r[name].second;
    const std::string& target = f[static_cast<std::size_t>(s.t)];
    bool seen = false;
    // Of a mate's hits to one target only the first is filed; strtod turns texts such as "NA" into
    // 0.
    for (const model_hit& k : list) seen = seen || k.target == target;
    if (!seen) {
      list.push_back({target, std::strtod(f[static_cast<std::size_t>(s.a)].c_str(), nullptr),
                      std::strtod(f[static_cast<std::size_t>(s.b)].c_str(), nullptr)});
    }
  }
}

// A line of 14 fields whose name field (at q) ends in a mark or none.
std::string random_line(std::mt19937& random, const reading& s, const std::string& mark) {
  auto pick = [&](std::initializer_list<const char*> choices) {
    return std::string(*(choices.begin() + random() % choices.size()));
  };
  std::vector<std::string> f(14);
  for (std::size_t k = 0; k < f.size(); ++k) f[k] = "f" + std::to_string(k);
  f[static_cast<std::size_t>(s.q)] = pick({"r", "R", "read", "a:b:1101 "}) + std::to_string(random() % 30) + mark;
  f[static_cast<std::size_t>(s.a)] = pick({"98.000", "100", "0.975", "NA", "97.5"});
  f[static_cast<std::size_t>(s.b)] = pick({"2.56e-45", "0", "1e-5", "3.5e6"});
  f[static_cast<std::size_t>(s.t)] = pick({"NC_1.1", "T1", "g5_0", "a b"});
  std::string line;
  // One line in ten has from 0 to 13 fields, often too few for the chosen fields, so the skip
  // counts are exercised.
  const std::size_t fields = random() % 10 == 0 ? random() % 14 : 14;  // some lines too short
  for (std::size_t k = 0; k < fields; ++k) line += (k == 0 ? "" : "\t") + f[k];
  return line + "\n";
}

TEST(Options, AgreeWithPlainModel) {
  std::mt19937 random(424242);
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> mark_sets = {{"/1", "/2"}, {".1", ".2"}, {"_1", "_2"},
                                                                      {"/f", "/r"}, {"1", "2"}};
  for (int round = 0; round < 120; ++round) {
    reading s;
    // Four different fields among the first 14, the name's apart.
    std::vector<int> order(14);
    for (int k = 0; k < 14; ++k) order[static_cast<std::size_t>(k)] = k;
    // Shuffling gives distinct fields; one round in four b reuses a's field.
    std::shuffle(order.begin(), order.end(), random);
    s.q = order[0];
    s.a = order[1];
    s.b = random() % 4 == 0 ? order[1] : order[2];  // the same field twice is allowed
    s.t = order[3];
    const auto& marks = mark_sets[random() % mark_sets.size()];
    s.m1 = marks.first;
    s.m2 = marks.second;
    const bool by_table = random() % 2 == 0;
    // --marks is left out only with tables and only for the "/1","/2" pair, which the model still
    // strips, so the program must use that pair when no marks are given.
    s.marks = !by_table || random() % 2 == 0 || s.m1 != "/1";
    // The tables: with -1 / -2, each line goes to its mate's table; a mark
    // that the table's mate does not strip stays part of the name.
    std::vector<std::string> tables(by_table ? 2 + random() % 3 : 1 + random() % 2);
    std::vector<int> mates(tables.size(), 0);
    for (std::size_t k = 0; k < tables.size(); ++k) mates[k] = by_table ? 1 + static_cast<int>(k % 2) : 0;
    // Some tables begin with a line of column words (a header line when its
    // values are words too).
    for (std::string& table : tables) {
      if (random() % 3 != 0) continue;
      std::vector<std::string> f(14);
      for (std::size_t k = 0; k < f.size(); ++k) f[k] = "col" + std::to_string(k);
      f[static_cast<std::size_t>(s.q)] = random() % 2 ? "qseqid" : "Query ID";
      // Sometimes the a column holds a number, so model_header has to decide whether the line is a
      // header.
      if (random() % 4 == 0) f[static_cast<std::size_t>(s.a)] = "97.5";
      for (std::size_t k = 0; k < f.size(); ++k) table += (k == 0 ? "" : "\t") + f[k];
      table += "\n";
    }
    for (int line = 0; line < 400; ++line) {
      const std::size_t k = random() % tables.size();
      const int mate = by_table ? mates[k] : 1 + static_cast<int>(random() % 2);
      // One line in eight has no mark: kept whole as the name under -1 / -2, skipped otherwise.
      const std::string mark = random() % 8 == 0 ? "" : mate == 1 ? s.m1 : s.m2;
      tables[k] += random_line(random, s, mark);
    }
    std::vector<std::string> args = {"pairhits", "--fields",
                                     std::to_string(s.q + 1) + "," + std::to_string(s.a + 1) + "," +
                                         std::to_string(s.b + 1) + "," + std::to_string(s.t + 1)};
    if (s.marks) {
      args.push_back(random() % 2 ? "--marks" : "-m");
      args.push_back(s.m1 + "," + s.m2);
    }
    // Every thread count must give the one report.
    args.push_back(random() % 2 ? "-t" : "--threads");
    // Thread counts cycle through 1, 2, 3 and 7 by round, and the report must not change with
    // them.
    constexpr int kThreads[] = {1, 2, 3, 7};
    args.push_back(std::to_string(kThreads[round % 4]));
    reads r;
    load_stats skipped;
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const std::string path = dir.path() + "/t" + std::to_string(k);
      write_file(path, tables[k]);
      if (by_table) args.push_back(mates[k] == 1 ? "-1" : "-2");
      args.push_back(path);
      paths.push_back(path);
      // The model reads the tables in the order the program is given them, numbered from 0 for the
      // skip reports.
      model_table(tables[k], mates[k], s, r, skipped, static_cast<int>(k));
    }
    std::vector<const char*> names;
    for (const std::string& p : paths) names.push_back(p.c_str());
    // Every other round with the files beside the report, and the report tidy.
    const bool files = round % 2 == 1;
    const std::string summary = dir.path() + "/run_mqc.tsv", counts = dir.path() + "/counts.tsv",
                      unpaired = dir.path() + "/unpaired.tsv";
    if (files) {
      // The file options go right after the program name, ahead of --fields and the tables.
      args.insert(args.begin() + 1, {"--summary", summary, "--counts", counts, "--unpaired", unpaired, "--format", "tidy"});
    }
    const outcome o = call(args);
    ASSERT_EQ(o.status, 0) << o.err;
    if (files) {
      const model_files expected = model_pair_files(r, static_cast<long>(skipped.complete), static_cast<long>(skipped.skipped));
      // Columns are named pident and evalue only for the field sets 1,3,7,9 and 1,3,11,2;
      // otherwise by number, e.g. a at index 4 gives "field5".
      const bool layout = s.q == 0 && s.a == 2 && ((s.b == 6 && s.t == 8) || (s.b == 10 && s.t == 1));
      const std::string a = layout ? "pident" : "field" + std::to_string(s.a + 1);
      const std::string b = layout ? "evalue" : "field" + std::to_string(s.b + 1);
      ASSERT_EQ(o.out, "read\ttarget\t" + a + "_1\t" + a + "_2\t" + b + "_1\t" + b + "_2\n" + expected.tidy) << "round " << round;
      ASSERT_EQ(read_file(counts), expected.counts) << "round " << round;
      ASSERT_EQ(read_file(unpaired), expected.unpaired) << "round " << round;
      const std::string text = read_file(summary);
      // Searching back from size - 2 passes over the final LF, so only the summary's last line,
      // "run" and the figures, is compared.
      ASSERT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "run" + expected.figures + "\n") << "round " << round;
    } else {
      ASSERT_EQ(o.out, model_report(r)) << "round " << round;
    }
    // Warnings get the table names only when there is more than one table.
    const char* const* table_names = names.size() > 1 ? names.data() : nullptr;
    // The value warning names the a and b fields it found texts in, so the model's stats must
    // carry them.
    skipped.fields_read[1] = s.a;
    skipped.fields_read[2] = s.b;
    const std::string texts = skipped.texts.lines == 0 ? "" : text_values_text(skipped, table_names);
    // Stderr must be exactly the skip warning, if any line was skipped, followed by the
    // text-values warning, if any.
    ASSERT_EQ(o.err, (skipped.skipped == 0 ? "" : skip_warning_text(skipped, table_names)) + texts) << "round " << round;
  }
}

// Each bad option must end with status 2, nothing on stdout and exactly the one error line, which
// repeats the offending value.
TEST(Options, FaultsAreUsageErrors) {
  const std::string fields = "ERROR: " + fields_fault_text() + ": ";
  const std::string marks = "ERROR: " + std::string(kMarksFaultText) + ": ";
  const std::string threads = "ERROR: THREADS must be a whole number from 1 to 1024: ";
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"--fields", "1,3,7"}, fields + "1,3,7\n"},
      {{"--fields", "1,3,7,9,10"}, fields + "1,3,7,9,10\n"},
      {{"-f", "1,3,7,0"}, fields + "1,3,7,0\n"},
      {{"-f", "1,3,7,4097"}, fields + "1,3,7,4097\n"},
      {{"-f", "1,3,,9"}, fields + "1,3,,9\n"},
      {{"-f", "STD"}, fields + "STD\n"},
      {{"-f", "1,3,7,1"}, "ERROR: " + std::string(kNameFieldFaultText) + ": 1\n"},
      {{"--marks", "/1"}, marks + "/1\n"},
      {{"-m", ",/2"}, marks + ",/2\n"},
      {{"-m", "/1,/1"}, marks + "/1,/1\n"},
      {{"-m", "_1,1"}, marks + "_1,1\n"},  // "1" ends "_1"
      {{"-m", "a,b,c"}, marks + "a,b,c\n"},
      {{"-m", "\t1,\t2"}, marks + "\t1,\t2\n"},  // no field ends in a TAB
      {{"-m", "/1,/2\r"}, marks + "/1,/2\r\n"},
      {{"-1", "x", "y"}, "ERROR: " + std::string(kMixedTablesText) + ": y\n"},
      {{"-1", "-", "-2", "-"}, "ERROR: " + std::string(kStdinTwiceText) + ": -\n"},
      {{"-t", "0"}, threads + "0\n"},
      {{"--threads", "1025"}, threads + "1025\n"},
      {{"-t", "2x"}, threads + "2x\n"},
      {{"-t", "-1"}, threads + "-1\n"},
  };
  for (const auto& [options, err] : rows) {
    std::vector<std::string> args = {"pairhits"};
    args.insert(args.end(), options.begin(), options.end());
    // "-" is the table to read; rows starting with -1 list their own tables, so it is taken back
    // off.
    args.push_back("-");
    if (options.front() == "-1") args.pop_back();
    const outcome o = call(args);
    EXPECT_EQ(o.status, 2) << options.front() << " " << options.back();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, err);
  }
}

// The warning for names without marks names the column the names are read
// from, also through a split and its merge.
TEST(Options, NoMarksWarningNamesTheNameColumn) {
  TempDir dir;
  const std::string table = dir.path() + "/t.tsv";
  // Two lines with names in field 2 and no mark, so no line can be paired.
  write_file(table, "x\tr1\t99\t4\t5\t6\t1e-5\t8\tT\nx\tr1\t98\t4\t5\t6\t1e-6\t8\tT\n");
  std::string expected = kNoMarksText;
  // The expected text is the warning with its "column 1 " (9 bytes) turned into "column 2 ", as -f
  // names field 2.
  expected.replace(expected.find("column 1 "), 9, "column 2 ");
  const outcome o = call({"pairhits", "-f", "2,3,7,9", table});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  // Stderr holds that warning and nothing else: no skip warning and no report.
  EXPECT_EQ(o.err, expected);
}

}  // namespace
}  // namespace pairhits
