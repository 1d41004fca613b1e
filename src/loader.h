// The loader: files every complete line of a table under its read name and
// mate, in the read table.
//
// Lines are gathered in batches of up to kFindBatch, as many as the reader
// holds without reading. A batch's names are looked up together, so that the
// lookups' cache misses overlap. Names found have records already: their
// hits are filed at once, which changes only lists. The other lines name new
// reads and go one by one through insertion, whose paths the lookups have
// just brought into cache. Lines of one name keep their order either way, and
// records of different names are independent, so the result is the same as
// filing the lines one by one, which is what the plain build does. In a
// table whose batches are mostly scattered, hints (name_hints.h) answer
// most lookups of names seen before without walking the tree. Once the
// index is large and the table's lines lie far apart in name order, lines
// are held back in chunks and filed in name order (index/name_chunk.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "index/name_chunk.h"
#include "index/name_filter.h"
#include "index/name_hints.h"
#include "index/read_index.h"
#include "index/read_table.h"
#include "index/records.h"
#include "input/readline.h"
#include "lines/hit_rules.h"
#include "lines/hit_splitter.h"
#include "lines/line_rules.h"
#include "load_stats.h"
#include "numbers/numbers.h"

namespace pairhits {

// Sets up `stats` for a load under `format`: the checks it runs (the
// default columns, the "# Fields:" header) and the fields the header is
// checked against.
void begin_counts(load_stats& stats, const line_format& format);

// Counts a line without a complete hit, the `line_number`-th of table
// `table`, read by `format`, in `stats`: empty lines and '#' comments are
// skipped quietly.
void count_incomplete(padded_view line, unsigned long long line_number, int table, const line_format& format,
                      load_stats& stats);

// Counts a complete line, whose fields and mate are given, in `stats`.
void count_complete(const hit_fields& fields, std::int32_t mate, padded_view line, load_stats& stats);

// Test hook: from now on every loader holds lines back in chunks of at
// most `lines` lines from its first line on, whatever the table's size and
// order; 0 (the default) leaves that to the loaders.
void hold_lines_for_tests(std::size_t lines);

// How a load ends on a read result other than a line: ok at the end, or the
// failure, a read error's text and its table kept in `stats`.
load_status load_end(read_result r, const LineReader& reader, int table, load_stats& stats);

class Loader {
 public:
  explicit Loader(ReadTable& table) : table_(table), index_(table.index()) {}

  // Applies `rules` (kept by the caller) to every line from now on; before
  // any line is filed.
  void apply(const hit_rules& rules);
  // The rules as this loader's thread applies them, or null without any.
  RuleReader* rules() { return rules_.get(); }

  // Loads one table, its lines read by `format`; tables loaded one after
  // the other by one loader are one table, the mate carrying over, but each
  // table's end ends its last line. `table` numbers the table in the messages.
  load_status run(LineReader& reader, load_stats& stats, int table, const line_format& format);

  // Files a complete line's hit from its fields, read elsewhere (the
  // threaded load, sharded_load.h): `fields.name` is zero-terminated and
  // stays valid until flush(). False if memory ran out.
  // With rules, a line is taken only once passes_rules() said it passes.
  bool take(const hit_fields& fields, std::int32_t mate);
  // Whether a complete line, read by `format`, passes the rules (counted
  // as dropped when not), its rank kept for take(); only with rules.
  bool passes_rules(const hit_fields& fields, padded_view line, const line_format& format) {
    // The best hit of the default layout inline: its score is the located
    // field 8, its e-value the one take() converts.
    if (field8_ranks_ && format.col7 == evalue_field_ && fields.field8.size() > 0) {
      ranks_[batch_size_].score = rules_->score_of_field8(fields.field8);
      evalue_ranks_ = true;
      return true;
    }
    return apply_rules(fields, line, format);
  }
  // The same out of line, for a caller whose loop should compile as
  // without rules.
  [[gnu::noinline]] bool passes_rules_apart(const hit_fields& fields, padded_view line, const line_format& format) {
    return passes_rules(fields, line, format);
  }
  // The lines dropped by a threshold since the last call.
  unsigned long long take_filtered() { return std::exchange(filtered_, 0); }
  // Files the lines taken whose names the caller will reuse (every line
  // taken and not filed yet, but those held back, which have their own
  // copies of their names).
  bool flush() { return file_batch(); }
  // Files every line taken, those held back too: at the end of a table.
  bool finish();
  // Whether the lines held back fill most of their chunk, and files them
  // now (before any line taken after), so that the threaded load's shards
  // may file their chunks in the same batch: a member that files alone
  // keeps the others waiting at the batch's meeting.
  bool held_mostly_full() const { return chunked_ && chunk_.mostly_full(); }
  bool file_held() { return !chunked_ || chunk_.empty() || file_chunk(); }
  // Whether the last line taken had a value field that is not wholly a
  // number, and which (1 or 2).
  bool took_text() const { return took_text_; }
  int text_value() const { return text_value_; }

 private:
  // A complete hit line waiting in a batch; its strings point into the
  // reader's buffer, which stays put until the next read.
  struct parsed_hit {
    padded_view name;    // zero-terminated
    std::uint64_t hash;  // of the name, for the name filter
    hit h;               // its target kept by the record memory
    std::int32_t mate;
  };

  [[gnu::noinline]] bool apply_rules(const hit_fields& fields, padded_view line, const line_format& format);
  bool queue();
  bool file_batch();
  // Lines held back: kept in the chunk, filed from it in name order.
  // Out of line, as the rest of the chunks' way: the threaded filing is
  // flattened, and inlined there they would cost every line (+5.6%
  // instructions at -t 2).
  [[gnu::noinline]] bool hold(const parsed_hit& p, const hit_rank& rank);
  [[gnu::noinline]] bool file_chunk();
  // Whether to hold lines back from now on, after a batch filed as it came.
  bool wants_chunks() const;
  // Room in the chunk for what the index's size allows; false if there is none.
  [[gnu::noinline]] bool size_chunk();
  // Apart, so that the other tables' lookups compile as without hints.
  [[gnu::noinline]] void look_up_hinted(const bool* first_of_run, bool look_up_new, int* lookup_of, elem** found);
  int mark_runs(bool* first_of_run);
  bool file_one(const parsed_hit& p, const hit_rank& rank);
  // The default way inline, the best hit's in a call of its own (which the
  // threaded filing inlines: -3% of its instructions under --keep best).
  add_result file_hit(elem& r, const parsed_hit& p, const hit_rank& rank) {
    if (keep_best_) [[unlikely]] return file_best(r, p, rank);
    return add_kept_hit(r, p.mate, p.h, table_.memory());
  }
  add_result file_best(elem& r, const parsed_hit& p, const hit_rank& rank);

  ReadTable& table_;
  read_index* index_;
  std::int32_t mate_ = 0;
  // The record last inserted or found by file_one: a new read's lines come
  // together, and only an insertion moves records (it says where the new one is).
  elem* last_ = nullptr;
  std::size_t last_length_ = 0;
  NameFilter known_;
  NameHints hints_;
  std::uint64_t recent_scattered_ = 0;  // a bit for each of the last 64 batches: whether it was scattered
  int scattered_recently_ = 0;          // the bits set in recent_scattered_ (kept, not counted: see file_batch)
  // Hints are made and asked while more than this many of the last 64
  // batches were scattered.
  static constexpr int kHintingBatches = 32;
  bool hinting() const { return scattered_recently_ > kHintingBatches; }
  // Whether each of the last 64 batches was far, an eighth of its lines or
  // more inserting a name whose path left the one before's more than
  // kNearLevels above its leaf, and how many were.
  std::uint64_t recent_far_ = 0;
  int far_recently_ = 0;
  int far_in_batch_ = 0;
  static constexpr int kNearLevels = 3;
  static constexpr int kFarBatches = 32;  // lines are held back while more were far
  NameChunk chunk_;
  bool chunked_ = false;  // whether lines are held back
  NumberMemo col3_;
  NumberMemo col7_;
  parsed_hit batch_[kFindBatch];
  std::unique_ptr<RuleReader> rules_;
  bool keep_best_ = false;
  hit_rank ranks_[kFindBatch];  // the batch's ranks, under --keep best
  bool evalue_ranks_ = false;    // whether take() sets the rank's e-value from the hit's (RuleReader::rank)
  int batch_size_ = 0;
  bool took_text_ = false;
  unsigned long long filtered_ = 0;
  int dropped_in_batch_ = 0;  // lines dropped by a threshold since the last batch was filed
  int text_value_ = 0;
  bool field8_ranks_ = false;  // RuleReader::ranks_by_field8
  int evalue_field_ = -1;
};

}  // namespace pairhits
