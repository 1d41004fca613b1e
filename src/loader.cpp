#include "loader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "lines/fields_header.h"
#include "lines/header_line.h"

namespace pairhits {

namespace {
// A batch counts as scattered when more than this share of its lines start a
// run of lines of one read: the table's reads are then spread out.
constexpr int kScatteredRuns = 3;
constexpr int kScatteredLines = 4;

// The threaded load gives a read's lines that come together one copy of the
// name: the same pointer needs no comparison.
bool same_name(padded_view a, padded_view b) {
  return a.size() == b.size() && (a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}
}  // namespace

std::string name_endings::common_marks() const {
  // Characters that a shell passes on as they are, and that end a mark.
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-:/+=@%^~";
  std::size_t best = 0;
  for (std::size_t k = 1; k < ending1.size(); ++k) {
    if (ending1[k] + ending2[k] > ending1[best] + ending2[best]) best = k;
  }
  const char x = static_cast<char>(best);
  if (ending1[best] == 0 || ending2[best] == 0 || 2 * (ending1[best] + ending2[best]) <= names ||
      kPlain.find(x) == std::string_view::npos) {
    return {};
  }
  return std::string{x, '1', ',', x, '2'};
}

void begin_counts(load_stats& stats, const line_format& format) {
  stats.default_columns = format.check_columns;
  if (format.rule == line_format::mates::at_end) stats.marks = format.mark1 + "," + format.mark2;
  stats.check_header = format.check_header;
  const int fields[4] = {format.name, format.col3, format.col7, format.target};
  std::copy(std::begin(fields), std::end(fields), stats.fields_read);
}

void count_incomplete(padded_view line, unsigned long long line_number, int table, const line_format& format,
                      load_stats& stats) {
  if (stats.check_header && line.size() > 0 && line.data()[0] == '#' && stats.fields_header.empty() &&
      is_fields_header(line.text())) {
    stats.fields_header = line.text();
  }
  if (line.size() == 0 || line.data()[0] == '#') return;
  if (format.rule == line_format::mates::at_end) {
    // Incomplete only for want of a mark? Then its name's ending is counted.
    std::string_view name;
    int fields = 0;
    const std::string_view text = line.text();
    std::string_view field;
    for (std::size_t i = 0; fields < format.fields_needed() && next_plain_field(text, i, field);) {
      if (fields++ == format.name) name = field;
    }
    if (fields == format.fields_needed() && text.find('\0') == std::string_view::npos) {
      ++stats.unmarked;
      stats.endings.count(name);
    }
  }
  if (stats.skipped++ > 0) return;
  stats.first_skipped = line_number;
  stats.first_skipped_table = table;
}

void count_complete(const hit_fields& fields, std::int32_t mate, padded_view line, load_stats& stats) {
  ++stats.complete;
  if (fields.marked) ++stats.marked;
  if (mate == 1) ++stats.mate1;
  if (mate == 2) ++stats.mate2;
  if (mate == 0) ++stats.unmated;
  if (!fields.marked) [[unlikely]] {
    stats.endings.count(std::string_view(fields.name.data(), fields.name.size() + kMateSuffixBytes));
  }
  // Looked at only while every line so far has had that shape: one line
  // for most tables.
  if (stats.default_columns) stats.default_columns = has_default_outfmt6_shape(line, fields);
}

load_status load_end(read_result r, const LineReader& reader, int table, load_stats& stats) {
  switch (r) {
    case read_result::read_error:
      stats.read_error = reader.error_text();
      stats.read_error_table = table;
      return load_status::read_failed;
    case read_result::realloc_failed:
      return load_status::realloc_failed;
    default:
      return load_status::ok;
  }
}

load_status Loader::run(LineReader& reader, load_stats& stats, int table, const line_format& format) {
  const bool default_format = format.is_default();
  unsigned long long line_number = 0;
  HeaderWatch header;
  for (;;) {
    padded_view line;
    const read_result r = reader.readline(line, batch_size_ == 0);
    if (r != read_result::line) {
      if ((r == read_result::pending || r == read_result::end) && !file_batch()) return load_status::alloc_failed;
      if (r == read_result::pending) continue;
      if (r == read_result::end && !finish()) return load_status::alloc_failed;
      stats.filtered += take_filtered();
      return load_end(r, reader, table, stats);
    }
    ++line_number;
    if (header.pending() && header.is_header(line, format)) [[unlikely]] {
      continue;
    }
    hit_fields fields;
    // The line is left as it was read, for the counts: its mate mark among
    // them. The default format by its own entry, which the loader inlines.
    if (!(default_format ? split_hit_line(line, fields, mate_, false)
                         : split_hit_line(line, fields, mate_, format, false))) {
      count_incomplete(line, line_number, table, format, stats);
      continue;
    }
    count_complete(fields, mate_, line, stats);
    // The index compares names as zero-terminated texts; the values and the
    // target are taken by their lengths.
    fields.name.data()[fields.name.size()] = '\0';
    // The rules apart, so that the default take compiles as without them.
    if (rules_ != nullptr && !passes_rules(fields, line, format)) [[unlikely]] {
      continue;
    }
    if (!take(fields, mate_)) return load_status::alloc_failed;
    if (took_text_) [[unlikely]] {
      stats.texts.count(line_number, table, text_value_);
    }
  }
}

// Converts a complete line's fields into a hit and files it, or queues it
// for the next batch.
void Loader::apply(const hit_rules& rules) {
  rules_ = rules.active() ? std::make_unique<RuleReader>(rules, col3_, col7_) : nullptr;
  keep_best_ = rules.keep_best;
  if (keep_best_) table_.memory().rank_lists();
  field8_ranks_ = rules_ != nullptr && rules_->ranks_by_field8();
  evalue_field_ = rules.evalue_field;
}

bool Loader::take(const hit_fields& fields, std::int32_t mate) {
  parsed_hit& p = batch_[batch_size_];
  p.name = fields.name;
  p.mate = mate;
  p.h.target = table_.memory().keep_target(fields.target.text(), head_word(fields.target));
  if (p.h.target == nullptr) return false;
  bool whole3;
  bool whole7;
  p.h.col3 = col3_.convert(fields.col3, whole3);
  p.h.col7 = col7_.convert(fields.col7, whole7);
  if (evalue_ranks_) [[unlikely]] ranks_[batch_size_].evalue = hit_rank::evalue_of(p.h.col7, whole7);
  took_text_ = !(whole3 && whole7);
  text_value_ = whole3 ? 2 : 1;
  if (chunked_) [[unlikely]] return hold(p, ranks_[batch_size_]);
  return queue();
}

bool Loader::apply_rules(const hit_fields& fields, padded_view line, const line_format& format) {
  if (!rules_->passes(line, fields, format)) {
    ++filtered_;
    ++dropped_in_batch_;
    took_text_ = false;
    return false;
  }
  if (keep_best_) {
    ranks_[batch_size_] = rules_->rank(line, fields, format);
    evalue_ranks_ = rules_->evalue_is_col7(format);
  }
  return true;
}

// Files the hit just put at the batch's end, or keeps it there for the
// batch's lookups.
bool Loader::queue() {
  if constexpr (kPlainBuild) return file_one(batch_[batch_size_], ranks_[batch_size_]);
  return ++batch_size_ < kFindBatch || file_batch();
}

// Marks the lines whose name differs from the line before's, hashes those
// names, and returns how many there are.
int Loader::mark_runs(bool* first_of_run) {
  int runs = 0;
  const bool hinted = hinting();  // as of the batches before
  for (int k = 0; k < batch_size_; ++k) {
    parsed_hit& p = batch_[k];
    first_of_run[k] = k == 0 || !same_name(batch_[k - 1].name, p.name);
    if (first_of_run[k]) {
      p.hash = hash_bytes(p.name);
      known_.prefetch(p.hash);
      if (hinted) hints_.prefetch(p.hash);
      ++runs;
    } else {
      p.hash = batch_[k - 1].hash;
    }
  }
  return runs;
}

// The batch's lookups where hints may answer some (name_hints.h), in a
// table whose batches are mostly scattered. As file_batch's own loop, and a
// line whose hint still holds is answered from found[kFindBatch + 1 + k].
void Loader::look_up_hinted(const bool* first_of_run, bool look_up_new, int* lookup_of, elem** found) {
  NameHints::entry* hint[kFindBatch];
  for (int k = 0; k < batch_size_; ++k) {
    hint[k] = first_of_run[k] && known_.may_contain(batch_[k].hash) ? hints_.find(batch_[k].hash, batch_[k].name)
                                                                    : nullptr;
    if (hint[k] != nullptr) __builtin_prefetch(hint[k]->node);
  }
  const char* names[kFindBatch] = {};
  int lookups = 0;
  int asked[kFindBatch];       // the line of each lookup
  index_node* at[kFindBatch];  // the node where each lookup found its record
  for (int k = 0; k < batch_size_; ++k) {
    if (!first_of_run[k]) {
      lookup_of[k] = lookup_of[k - 1];
    } else if (elem* r = hint[k] != nullptr ? NameHints::record(*hint[k]) : nullptr) {
      found[kFindBatch + 1 + k] = r;
      lookup_of[k] = kFindBatch + 1 + k;
    } else if (look_up_new || known_.may_contain(batch_[k].hash)) {
      names[lookups] = batch_[k].name.data();
      asked[lookups] = k;
      lookup_of[k] = lookups++;
    } else {
      lookup_of[k] = kFindBatch;
    }
  }
  kb_find_batch_str(index_, names, found, lookups, at);
  // Stale hints mended, then hints added for the names found without one
  // (adding may move the hints found before).
  for (int j = 0; j < lookups; ++j) {
    if (found[j] != nullptr && hint[asked[j]] != nullptr) hint[asked[j]]->node = at[j];
  }
  for (int j = 0; j < lookups; ++j) {
    if (found[j] != nullptr && hint[asked[j]] == nullptr) {
      hints_.add(batch_[asked[j]].hash, found[j]->name, at[j], static_cast<std::size_t>(index_->total_records));
    }
  }
}

bool Loader::file_batch() {
  const char* names[kFindBatch];
  // Lookups' answers, then the answer for names certainly new, then
  // each line's record found by its hint.
  elem* found[2 * kFindBatch + 1];
  found[kFindBatch] = nullptr;
  int lookup_of[kFindBatch];      // which lookup answers each line
  bool first_of_run[kFindBatch];  // whether a line's name differs from the line before's
  const int runs = mark_runs(first_of_run);
  const int lines = batch_size_;
  // A name certainly new needs no lookup, except in a scattered table,
  // whose lines rarely follow one of the same read: there the lookup brings
  // the new name's insertion path into cache alongside the others. In a
  // table whose reads come in blocks, new names land near each other, that
  // path is warm already and the lookup would only cost comparisons; so it
  // is in lines filed from a chunk, which come in name order.
  // Lines a threshold dropped count among the batch's: they tell the
  // table's order as well as the others.
  const bool scattered = kScatteredLines * runs > kScatteredRuns * (batch_size_ + dropped_in_batch_);
  dropped_in_batch_ = 0;
  // Hints pay where most batches are scattered: a read's lines then lie
  // far apart, and each line after its first is a lookup.
  // The count is kept as the bits shift: std::popcount is a library call
  // on processors that may lack the instruction, and hinting() is asked
  // for every new name.
  scattered_recently_ += (scattered ? 1 : 0) - static_cast<int>(recent_scattered_ >> 63);
  recent_scattered_ = (recent_scattered_ << 1) | (scattered ? 1u : 0u);
  const bool look_up_new = scattered && !chunked_;
  if (hinting()) [[unlikely]] {
    look_up_hinted(first_of_run, look_up_new, lookup_of, found);
  } else {
    int lookups = 0;
    for (int k = 0; k < batch_size_; ++k) {
      if (!first_of_run[k]) {
        lookup_of[k] = lookup_of[k - 1];
      } else if (look_up_new || known_.may_contain(batch_[k].hash)) {
        names[lookups] = batch_[k].name.data();
        lookup_of[k] = lookups++;
      } else {
        lookup_of[k] = kFindBatch;
      }
    }
    kb_find_batch_str(index_, names, found, lookups);
  }

  // Filing reads the mate's list (its targets are compared as pointers):
  // fetch the lists of all found records first, so those misses overlap too.
  for (int k = 0; k < batch_size_; ++k) {
    if (const elem* r = found[lookup_of[k]]) __builtin_prefetch(batch_[k].mate == 1 ? r->hits1 : r->hits2);
  }
  int deferred = 0;
  for (int k = 0; k < batch_size_; ++k) {
    elem* r = found[lookup_of[k]];
    if (r == nullptr) {
      if (keep_best_) ranks_[deferred] = ranks_[k];
      batch_[deferred++] = batch_[k];
    } else if (file_hit(*r, batch_[k], ranks_[k]) == add_result::alloc_failed) {
      return false;
    }
  }
  batch_size_ = 0;
  for (int k = 0; k < deferred; ++k) {
    if (!file_one(batch_[k], ranks_[k])) return false;
  }
  if (lines > 0) {
    const bool far = 8 * far_in_batch_ >= lines;
    far_in_batch_ = 0;
    far_recently_ += (far ? 1 : 0) - static_cast<int>(recent_far_ >> 63);
    recent_far_ = (recent_far_ << 1) | (far ? 1u : 0u);
  }
  if (!chunked_ && wants_chunks()) [[unlikely]] chunked_ = size_chunk();
  return true;
}

// Files one line whose name had no record when its batch was looked up (or,
// in the plain build, any line).
add_result Loader::file_best(elem& r, const parsed_hit& p, const hit_rank& rank) {
  return add_best_hit(r, p.mate, p.h, rank, table_.memory());
}

bool Loader::file_one(const parsed_hit& p, const hit_rank& rank) {
  elem* r = nullptr;
  if (!kPlainBuild && last_ != nullptr && last_length_ == p.name.size() &&
      std::memcmp(last_->name, p.name.data(), p.name.size()) == 0) {
    r = last_;
  } else if (kPlainBuild || known_.may_contain(p.hash)) {
    r = kb_find_str(index_, p.name.data());
  }
  last_length_ = p.name.size();
  if (r != nullptr) {
    last_ = r;
    return file_hit(*r, p, rank) != add_result::alloc_failed;
  }
  const char* kept_name = table_.memory().copy(p.name.text());
  if (kept_name == nullptr) return false;
  elem fresh = init_blast(kept_name);
  index_node* node = nullptr;
  last_ = file_hit(fresh, p, rank) == add_result::alloc_failed
              ? nullptr
              : kb_insert_str(index_, fresh, &node);
  if (last_ == nullptr) {
    free_elem(fresh, table_.memory());
    return false;
  }
  if (index_->path_depth - index_->path_shared > kNearLevels) ++far_in_batch_;
  // Names new in a scattered table are hinted: their next line is far off.
  if (!kPlainBuild && hinting()) hints_.add(p.hash, kept_name, node, static_cast<std::size_t>(index_->total_records));
  return kPlainBuild || known_.add(p.hash);
}

}  // namespace pairhits
