// Columns by name, thresholds and --keep best against a plain model of their
// rules: random tables in the layouts of BLAST, DIAMOND and MMseqs2, their
// columns named by --columns or by the table itself, random thresholds that
// often equal a value of the table, and hits of one target that tie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "blast_parser.h"
#include "held_lines.h"
#include "lines/columns.h"
#include "load_stats.h"
#include "messages.h"
#include "plain_model.h"
#include "test_files.h"

namespace pairhits {
namespace {

outcome call(const std::vector<std::string>& args) { return call_program(pairhits_main, args); }

// A layout of the random tables: its columns' words, how the run is told
// them, and the fields the report reads (from 0).
struct layout_case {
  std::vector<std::string> words;
  std::string columns;       // --columns, when given
  std::string fields;        // --fields, or empty
  std::string own_header;    // what the table may begin with instead of --columns
  int q, a, b, t;
};

const std::vector<layout_case> kLayouts = {
    // The default layout: no option names the columns.
    {{"qseqid", "sseqid", "pident", "length", "mismatch", "gapopen", "evalue", "bitscore", "staxids"},
     "", "", "", 0, 2, 6, 8},
    // BLAST with custom columns, fields by name; -outfmt 7's header.
    {{"qseqid", "sseqid", "pident", "length", "mismatch", "gapopen", "qstart", "qend", "sstart", "send", "evalue",
      "bitscore", "staxids", "qcovhsp"},
     "6 std staxids qcovhsp", "qseqid,pident,evalue,staxids",
     "# BLASTN 2.12.0+\n# Fields: query id, subject id, % identity, alignment length, mismatches, gap opens, "
     "q. start, q. end, s. start, s. end, evalue, bit score, subject tax ids, % query coverage per hsp\n",
     0, 2, 10, 12},
    // MMseqs2 with fractions; --format-mode 4's line of words.
    {{"query", "target", "fident", "alnlen", "evalue", "bits", "qcov"},
     "query,target,fident,alnlen,evalue,bits,qcov", "query,fident,evalue,target",
     "query\ttarget\tfident\talnlen\tevalue\tbits\tqcov\n", 0, 2, 4, 1},
    // DIAMOND --header verbose, e-value reported, bit score for the best.
    {{"qseqid", "sseqid", "pident", "evalue", "bitscore", "length"},
     "qseqid sseqid pident evalue bitscore length", "qseqid,pident,evalue,sseqid",
     "# DIAMOND v2.1.3\n# Fields: Query ID, Subject ID, Percentage of identical matches, Expected value, Bit score, "
     "Alignment length, \n",
     0, 2, 3, 1},
};

struct threshold_case {
  const char* option;
  std::vector<std::string> kinds;  // the words of the column it reads, the first in the layout
  bool at_least;
  bool percent;
};
const std::vector<threshold_case> kThresholdCases = {
    {"--min-identity", {"pident", "fident"}, true, true},
    {"--max-evalue", {"evalue"}, false, false},
    {"--min-bitscore", {"bitscore", "bits"}, true, false},
    {"--min-length", {"length", "alnlen"}, true, false},
    {"--min-qcov", {"qcovhsp", "qcov"}, true, true},
};

// Texts of a column by its word: numbers that repeat (ties, and values a
// threshold may equal) and some that are not wholly numbers.
std::vector<std::string> texts_of(const std::string& word) {
  if (word == "pident") return {"97", "97.000", "98.5", "100", "96.999", "NA", "nan"};
  if (word == "fident") return {"0.970", "0.97", "0.985", "1.000", "0.96999", "NA"};
  if (word == "evalue") return {"1e-10", "1.00e-10", "2e-5", "0", "3.5e+06", "NA", "1e-10x"};
  if (word == "bitscore" || word == "bits") return {"50", "50.0", "60.5", "40", "NA", "50x"};
  if (word == "length" || word == "alnlen") return {"100", "99", "150", "NA"};
  if (word == "qcovhsp") return {"95", "100", "94.9"};
  if (word == "qcov") return {"0.95", "1.000", "0.949"};
  return {"1", "7", "x"};
}

// Thresholds drawn from the column's own texts, or near them.
std::vector<std::string> bounds_of(const std::string& word) {
  if (word == "fident") return {"97", "98.5", "96.999", "100"};
  if (word == "qcov") return {"95", "100", "94.9"};
  std::vector<std::string> b;
  for (const std::string& t : texts_of(word)) {
    if (model_number(t) && t != "nan") b.push_back(t);
  }
  return b;
}

double model_value(const std::string& text, bool& number) {
  const double v = std::strtod(text.c_str(), nullptr);
  number = model_number(text) && !std::isnan(v);
  return v;
}

struct model_threshold {
  int field;
  bool at_least;
  double bound;
};

struct ranked_hit {
  model_hit h;
  double score, evalue;
};

TEST(Columns, ThresholdsAndKeepBestAgreeWithPlainModel) {
  std::mt19937 random(3636);
  TempDir dir;
  constexpr int kThreads[] = {1, 2, 3, 7};
  for (int round = 0; round < 160; ++round) {
    const layout_case& l = kLayouts[random() % kLayouts.size()];
    const auto column = [&](const std::vector<std::string>& kinds) {
      for (std::size_t k = 0; k < l.words.size(); ++k) {
        for (const std::string& w : kinds) {
          if (l.words[k] == w) return static_cast<int>(k);
        }
      }
      return -1;
    };
    std::vector<std::string> args = {"pairhits", "-t", std::to_string(kThreads[round % 4])};
    std::string table;
    // The columns named by --columns, or by the table itself.
    const bool own = !l.own_header.empty() && random() % 2 == 0;
    if (own) table += l.own_header;
    if (!own && !l.columns.empty()) args.insert(args.end(), {"--columns", l.columns});
    if (!l.fields.empty()) args.insert(args.end(), {"--fields", l.fields});
    std::vector<model_threshold> thresholds;
    // A third of the rounds without thresholds: --keep best alone ranks
    // the default layout's lines in a way of its own.
    const bool thresholded = round % 3 != 0;
    for (const threshold_case& c : kThresholdCases) {
      const int k = column(c.kinds);
      if (k < 0 || !thresholded || random() % 2 == 0) continue;
      const std::vector<std::string> bounds = bounds_of(l.words[static_cast<std::size_t>(k)]);
      const std::string bound = bounds[random() % bounds.size()];
      args.insert(args.end(), {c.option, bound});
      const bool fraction = l.words[static_cast<std::size_t>(k)] == "fident" || l.words[static_cast<std::size_t>(k)] == "qcov";
      const double value = std::strtod(bound.c_str(), nullptr);
      thresholds.push_back({k, c.at_least, c.percent && fraction ? value / 100 : value});
    }
    bool best = random() % 2 == 0;
    if (best) args.insert(args.end(), {"--keep", "best"});
    if (random() % 4 == 0) {
      args.insert(args.end(), {"--keep", "first"});  // the last --keep holds
      best = false;
    }
    const int score = column({"bitscore", "bits"});
    const int evalue = column({"evalue"});

    // The lines, and the model's records as it goes.
    std::map<std::string, std::pair<std::vector<ranked_hit>, std::vector<ranked_hit>>> records;
    load_stats counts;
    unsigned long long filtered = 0;
    const int lines = 2 + static_cast<int>(random() % 300);
    unsigned long long line_number = own ? static_cast<unsigned long long>(std::count(l.own_header.begin(), l.own_header.end(), '\n')) : 0;
    for (int i = 0; i < lines; ++i) {
      ++line_number;
      std::vector<std::string> f;
      for (const std::string& w : l.words) {
        const std::vector<std::string> texts = texts_of(w);
        f.push_back(texts[random() % texts.size()]);
      }
      const int mate = i < 2 ? 1 + i : 1 + static_cast<int>(random() % 2);  // both mates in every table
      const std::string name = "r" + std::to_string(random() % 12);
      f[static_cast<std::size_t>(l.q)] = name + (mate == 1 ? "/1" : "/2");
      f[static_cast<std::size_t>(l.t)] = "T" + std::to_string(random() % 4);
      std::string line;
      for (const std::string& x : f) line += (line.empty() ? "" : "\t") + x;
      table += line + "\n";
      ++counts.complete;
      bool pass = true;
      for (const model_threshold& t : thresholds) {
        bool number;
        const double v = model_value(f[static_cast<std::size_t>(t.field)], number);
        pass = pass && number && (t.at_least ? v >= t.bound : v <= t.bound);
      }
      if (!pass) {
        ++filtered;
        continue;
      }
      const std::string& a = f[static_cast<std::size_t>(l.a)];
      const std::string& b = f[static_cast<std::size_t>(l.b)];
      if (!model_number(a) || !model_number(b)) counts.texts.count(line_number, 0, model_number(a) ? 2 : 1);
      bool number;
      ranked_hit h{{f[static_cast<std::size_t>(l.t)], std::strtod(a.c_str(), nullptr), std::strtod(b.c_str(), nullptr)}, 0, 0};
      if (best) {
        h.score = model_value(f[static_cast<std::size_t>(score)], number);
        if (!number) h.score = -std::numeric_limits<double>::infinity();
        h.evalue = model_value(f[static_cast<std::size_t>(evalue)], number);
        if (!number) h.evalue = std::numeric_limits<double>::infinity();
      }
      auto& list = mate == 1 ? records[name].first : records[name].second;
      auto kept = std::find_if(list.begin(), list.end(), [&](const ranked_hit& k) { return k.h.target == h.h.target; });
      if (kept == list.end()) {
        list.push_back(h);
      } else if (best && (h.score > kept->score || (h.score == kept->score && h.evalue < kept->evalue))) {
        *kept = h;
      }
    }
    model_reads reads;
    for (const auto& [name, lists] : records) {
      for (const ranked_hit& h : lists.first) reads[name].first.push_back(h.h);
      for (const ranked_hit& h : lists.second) reads[name].second.push_back(h.h);
    }
    const std::string path = dir.path() + "/t.tsv";
    write_file(path, table);
    const std::string summary = dir.path() + "/s_mqc.tsv";
    const bool files = round % 2 == 1;
    if (files) args.insert(args.end(), {"--summary", summary, "--format", "tidy"});
    args.push_back(path);
    // Every third round holds lines back: their ranks go through the chunk.
    const HeldLines hold(round % 3 == 2 ? 1 + static_cast<std::size_t>(round % 37) : 0);
    const outcome o = call(args);
    const std::string at = "round " + std::to_string(round) + ": " + table.substr(0, 0);
    ASSERT_EQ(o.status, 0) << at << o.err;
    counts.fields_read[1] = l.a;
    counts.fields_read[2] = l.b;
    ASSERT_EQ(o.err, counts.texts.lines == 0 ? "" : text_values_text(counts, nullptr)) << at;
    if (!files) {
      ASSERT_EQ(o.out, model_report(reads)) << at;
      continue;
    }
    const model_files expected = model_pair_files(reads, static_cast<long>(counts.complete), 0);
    const std::string& va = l.words[static_cast<std::size_t>(l.a)];
    const std::string& vb = l.words[static_cast<std::size_t>(l.b)];
    ASSERT_EQ(o.out, "read\ttarget\t" + va + "_1\t" + va + "_2\t" + vb + "_1\t" + vb + "_2\n" + expected.tidy) << at;
    // The summary's figures, filtered_lines after skipped_lines when thresholds were given.
    std::string figures = expected.figures;
    if (!thresholds.empty()) {
      std::size_t tab = 0;
      for (int k = 0; k < 7; ++k) tab = figures.find('\t', tab + 1);
      figures.insert(tab, "\t" + std::to_string(filtered));
    }
    const std::string text = read_file(summary);
    ASSERT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "s" + figures + "\n") << at;
  }
}

TEST(Columns, FaultsAreUsageErrors) {
  TempDir dir;
  const std::string path = dir.path() + "/t.tsv";
  write_file(path, "r/1\tT\t99\t100\t0\t0\t1e-5\t80\t9\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"--columns", "6 qseqid sseqid pidnet"}, "ERROR: --columns: 'pidnet' names no column; the words are: std qseqid"},
      {{"--columns", "query,,target"}, "ERROR: --columns: '' names no column"},
      {{"--min-qcov", "90"}, "ERROR: --min-qcov needs a query coverage column; the columns (qseqid sseqid pident length "
                             "mismatch gapopen evalue bitscore staxids) have none"},
      {{"--columns", "qseqid sseqid pident evalue", "--keep", "best"}, "ERROR: --keep best needs a bit score column"},
      {{"--fields", "1,3,11,2", "--min-identity", "97"}, "ERROR: --min-identity needs an identity column; give --columns"},
      {{"--fields", "qseqid,pident,evalue,taxid"}, "ERROR: --fields: 'taxid' names no column of the table; the columns are: qseqid"},
      {{"--fields", "qseqid,qseqid,evalue,sseqid"}, "ERROR: " + std::string(kNameFieldFaultText) + ": 1"},
      {{"--min-identity", "97%"}, "ERROR: --min-identity takes a number: 97%"},
      {{"--max-evalue", "nan"}, "ERROR: --max-evalue takes a number: nan"},
      {{"--keep", "last"}, "ERROR: --keep takes first or best: last"},
  };
  for (const auto& [options, err] : rows) {
    std::vector<std::string> args = {"pairhits"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    const outcome o = call(args);
    EXPECT_EQ(o.status, 2) << options.front();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, err.size()), err);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

TEST(Columns, LayoutsFromWordsAndHeaders) {
  column_layout l;
  std::string bad;
  ASSERT_TRUE(parse_columns("6 std staxids", l, bad));
  EXPECT_EQ(l.names(), std::string(kStdColumnWords) + " staxids");
  ASSERT_TRUE(parse_columns("7 qseqid SSEQID", l, bad));  // words in any case
  EXPECT_EQ(l.names(), "qseqid sseqid");
  ASSERT_TRUE(parse_columns("query, target ,fident", l, bad));
  EXPECT_EQ(l.first_of(quantity::identity), 2);
  EXPECT_TRUE(l.columns[2].fraction);
  EXPECT_FALSE(parse_columns("6", l, bad));

  // BLAST's own descriptions, the first "# Fields:" line of a table.
  l = layout_of_table("# BLASTN\n# Fields: query acc.ver, subject acc.ver, % identity, bit score, "
                      "% query coverage per subject\n# Fields: query id\nr/1\tT\t99\t50\t100\n");
  EXPECT_EQ(l.names(), "qaccver saccver pident bitscore qcovs");
  // DIAMOND's end with ", ", and a description it alone knows.
  l = layout_of_table("# Fields: Query ID, Subject ID, Percentage of identical matches, Some new column, \n");
  EXPECT_EQ(l.names(), "qseqid sseqid pident ?");
  // A first line of words; a first hit line names nothing.
  EXPECT_EQ(layout_of_table("query\ttarget\tfident\tbits\r\nr_1\tT\t0.9\t50\n").names(), "query target fident bits");
  EXPECT_FALSE(layout_of_table("r/1\tT\t99\t100\n").known());
  EXPECT_FALSE(layout_of_table("sseqid\tpident\n").known());  // no query column

  // --columns holds over a table that names its columns otherwise, with one warning.
  column_layout own = layout_of_table("query\ttarget\tpident\tevalue\n");
  parse_columns("query,target,fident,evalue", l, bad);
  EXPECT_FALSE(same_layout(own, l));
  parse_columns("qseqid sseqid pident evalue", l, bad);
  EXPECT_TRUE(same_layout(own, l));  // other tools' words for the same columns
  TempDir dir;
  const std::string path = dir.path() + "/t.tsv";
  write_file(path, "query\ttarget\tfident\tevalue\nr/1\tT\t0.99\t1e-5\nr/2\tT\t0.98\t1e-6\n");
  const outcome o = call({"pairhits", "--columns", "query,target,pident,evalue", "--fields", "1,3,4,2", "--min-identity",
                          "98", path});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");  // pident is read as a percentage: 0.99 and 0.98 are below 98
  EXPECT_EQ(o.err, "WARNING: the table names its columns otherwise than --columns (the table: query target fident "
                   "evalue; --columns: query target pident evalue); the columns of --columns are read\n");
  // The table's own fident: 98 percent is 0.98, which passes.
  EXPECT_EQ(call({"pairhits", "--fields", "1,3,4,2", "--min-identity", "98", path}).out, "r\t0.99,0.98\t1e-05,1e-06\tT\n");
}

}  // namespace
}  // namespace pairhits
