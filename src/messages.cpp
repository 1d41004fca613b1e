/*
 * Builds every text the four programs print and writes the messages with write_message. The usage
 * strings are either returned as they stand or filled in by format from the limits in
 * program_limits.h. Most error texts are built by format, a fixed-buffer snprintf wrapper, or by
 * naming, which joins a label and a name. After a load, write_load_messages gives the
 * skipped-lines message, then the text-values warning, then write_load_warnings. Its true or false
 * result is what decides status kWarnedStatus under --strict.
 */
#include "messages.h"

#include <cstdio>
#include <cstring>

#include "program_limits.h"
#include "report/report_writer.h"

namespace pairhits {

namespace {

// Returned unformatted by usage_text, so any percent sign here prints as it stands.
// PAIRHITS_OUTFMT is joined into the literal by adjacent-string concatenation at compile time, so
// the help always quotes the same columns as kDefaultColumnsText.
const char kUsage[] =
    "Usage: pairhits TABLE...\n"
    "       pairhits [-f Q,A,B,T] [-m M1,M2] [--strict] [COLUMN OPTIONS]\n"
    "                [FILE OPTIONS] TABLE...\n"
    "       pairhits [-f Q,A,B,T] [-m M1,M2] [--strict] [COLUMN OPTIONS]\n"
    "                [FILE OPTIONS] -1 TABLE... -2 TABLE...\n"
    "Print, for every read of a paired-end BLAST search, each target that both\n"
    "mates hit, with the two mates' identities and e-values side by side.\n"
    "\n"
    "TABLE is a tab-separated BLAST hit table, one hit per line; - is standard\n"
    "input. Several tables are read in order as one table (for example the\n"
    "chunks of one search). gzip (also bgzip) and zstd tables are\n"
    "decompressed as they are read. A first line of column words (qseqid,\n"
    "query, ...), as DIAMOND and MMseqs2 write, is passed over.\n"
    "\n"
    "Columns read: 1, the read name with its mate suffix \"/1\" or \"/2\"; 3 and 7,\n"
    "two numbers (identity and e-value); 9, the target. blastn writes them with\n"
    "  -outfmt \"" PAIRHITS_OUTFMT "\"\n"
    "\n"
    "Report, in byte-wise order of read names, one line per target both mates hit:\n"
    "  NAME<TAB>COL3_MATE1,COL3_MATE2<TAB>COL7_MATE1,COL7_MATE2<TAB>TARGET\n"
    "\n"
    "Options:\n"
    "  -f, --fields Q,A,B,T  the fields of the read name, of the two values shown\n"
    "                 side by side, and of the target (default 1,3,7,9); std is\n"
    "                 1,3,11,2, for the 12 default columns of BLAST (-outfmt 6),\n"
    "                 DIAMOND and MMseqs2\n"
    "  -m, --marks M1,M2  the mate marks that end the read name, such as .1,.2\n"
    "                 (fastq-dump --readids) or _1,_2\n"
    "  -1 TABLE, -2 TABLE  a table of mate 1's or of mate 2's hits (R1 and R2\n"
    "                 searched apart, with the same read names); a final \"/1\"\n"
    "                 or \"/2\" (M1 or M2 with --marks) is taken off the name\n"
    "  -t, --threads N  threads to use, 1 to 1024 (default: the processors this\n"
    "                 run may use, up to 64); the report is the same for every N\n"
    "  --strict       end with status 3 when a warning was given\n"
    "  --format FORMAT  pairs (the report above, the default) or tidy: a header\n"
    "                 line, then NAME TARGET A_1 A_2 B_1 B_2, one value a column\n"
    "                 (pandas.read_csv(path, sep=\"\\t\"), R's read.delim)\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end the options (a TABLE after it may begin with -)\n"
    "\n"
    "Columns and hits (without these, every hit line counts, the first hit of\n"
    "a target is kept, and the columns are read as above):\n"
    "  --columns WORDS  the table's columns in the search tool's words: BLAST's\n"
    "                 or DIAMOND's -outfmt words (\"6 std staxids\") or MMseqs2's\n"
    "                 --format-output words (\"query,target,fident,bits\").\n"
    "                 Without it, the columns are the table's own (a \"# Fields:\"\n"
    "                 line, a first line of column words), or else\n"
    "                 \"qseqid sseqid pident length mismatch gapopen evalue\n"
    "                 bitscore staxids\" (\"std\" with -f std)\n"
    "  -f may then name columns: -f qseqid,pident,evalue,staxids\n"
    "  --min-identity P  keep hits of P percent identity or more (pident; a\n"
    "                 fraction column such as fident is compared with P/100)\n"
    "  --max-evalue E  keep hits of e-value E or less\n"
    "  --min-bitscore S  keep hits of bit score S or more\n"
    "  --min-length L  keep hits of alignment length L or more\n"
    "  --min-qcov P   keep hits of query coverage P percent or more (qcovhsp,\n"
    "                 qcovs; MMseqs2's qcov, a fraction, against P/100)\n"
    "                 A hit whose column is not a number (NA, nan) fails; a\n"
    "                 value equal to a threshold passes. A hit that fails is as\n"
    "                 if it were not in the table.\n"
    "  --keep first|best  the hit kept of each read, mate and target: the first\n"
    "                 (default), or the best: highest bit score, then lowest\n"
    "                 e-value, then the first; it stays in the first's place\n"
    "\n"
    "File options (each FILE is made or emptied before any table is read, and\n"
    "is never one of the tables):\n"
    "  --summary FILE  how the read names paired: concordant (a target both\n"
    "                 mates hit), discordant (hits of both, none in common),\n"
    "                 mate 1 or mate 2 only; hit, skipped (with thresholds,\n"
    "                 filtered) and report lines and targets. MultiQC reads it as General Statistics; the\n"
    "                 sample is FILE's name less its folder and a final\n"
    "                 _mqc.tsv, .tsv or .txt (MultiQC finds SAMPLE_mqc.tsv)\n"
    "  --counts FILE  pairs per target: target, pairs (names whose mates both\n"
    "                 hit it), unique_pairs (those it is the only such target\n"
    "                 of); most pairs first\n"
    "  --unpaired FILE  the names that did not pair, in name order, each with\n"
    "                 discordant, mate1_only or mate2_only\n"
    "\n"
    "For example: pairhits -f std -1 r1.tsv -2 r2.tsv\n"
    "             pairhits --min-identity 97 --max-evalue 1e-10 hits.tsv\n"
    "\n"
    "Messages go to standard error: ERROR for a failure, WARNING for a note\n"
    "on a report that may be empty or wrong.\n"
    "\n"
    "Exit status: 0 after a report (warnings may come with it); 1 when\n"
    "reading, writing or memory failed; 2 for a bad command line; 3 with\n"
    "--strict, after the report, when a warning was given; 28 when a table\n"
    "cannot be opened or none is given.\n"
    "\n"
    "Full documentation: man pairhits\n";

// Passed through format by split_usage_text, whose single %d takes kMaxParts. Any literal percent
// sign added to this text would have to be written as %%.
const char kSplitUsage[] =
    "Usage: pairhits-split -n PARTS -o DIR [-f Q,A,B,T] [-m M1,M2] TABLE...\n"
    "       pairhits-split -n PARTS -o DIR [OPTIONS] -1 TABLE... -2 TABLE...\n"
    "Split BLAST hit tables (as pairhits reads them, with the same options: - is\n"
    "standard input, gzip and zstd are decompressed) into PARTS part tables\n"
    "DIR/part-NNNN.tsv by a hash of the read name, and write DIR/stats for\n"
    "pairhits-merge. PARTS is 1 to %d; DIR is made if it does not exist.\n"
    "\n"
    "Read the parts with pairhits and the same -f; with -m, or with -1 and -2,\n"
    "also with -m M1,M2 (-m /1,/2 if -m was not given).\n"
    "\n"
    "--columns, --min-identity, --max-evalue, --min-bitscore, --min-length,\n"
    "--min-qcov and --keep are as for pairhits: a line that fails a threshold\n"
    "goes to no part. The columns settled go to DIR/columns: read the parts\n"
    "also with --columns \"$(cat DIR/columns)\" and the same --keep.\n"
    "\n"
    "Full documentation: man pairhits-split\n";

// Like kUsage, this text has no placeholders and is returned unformatted by merge_usage_text.
const char kMergeUsage[] =
    "Usage: pairhits-merge [--strict] [--stats FILE]... [FILE OPTIONS] REPORT...\n"
    "Merge the reports of pairhits runs on the parts made by pairhits-split\n"
    "into the report of one run, in byte-wise order of read names. With the\n"
    "splits' stats files (in the order of their tables), also give the\n"
    "messages of one run over all the tables on standard error. Reports out of\n"
    "name order, a read name in two reports, and (with the stats) a number of\n"
    "reports other than the split's parts are refused (status 1). With\n"
    "--strict, a warning among those messages makes the status 3.\n"
    "\n"
    "--summary, --counts, --unpaired FILE and --format FORMAT give the files of\n"
    "one pairhits run with them (see pairhits --help); each part must be run\n"
    "with --unpaired PART.unpaired beside its report PART.out, and with\n"
    "--format tidy for a tidy merge. --summary needs the stats.\n"
    "\n"
    "Full documentation: man pairhits-merge\n";

// The three %d placeholders are filled in order with kMaxParts, kMaxJobs and kMaxThreads by
// partitioned_usage_text. Reordering the lines that hold them means reordering those arguments
// too.
const char kPartitionedUsage[] =
    "Usage: pairhits-partitioned TABLE... [-n PARTS] [-j JOBS] [-t THREADS] [-f Q,A,B,T] [-m M1,M2] [--strict]\n"
    "       pairhits-partitioned [OPTIONS] -1 TABLE... -2 TABLE...\n"
    "pairhits for tables larger than memory: split the tables into PARTS parts\n"
    "by read name (pairhits-split), run pairhits on the parts, JOBS at once,\n"
    "and merge their reports (pairhits-merge). The report and messages are\n"
    "those of one pairhits run. Work files go to TMPDIR (default /tmp).\n"
    "\n"
    "  -n PARTS  1 to %d (default: from the tables' size and free memory)\n"
    "  -j JOBS   1 to %d (default: the processors this run may use, divided by\n"
    "            THREADS)\n"
    "  -t, --threads THREADS  threads of each pairhits run, 1 to %d (default:\n"
    "            the processors divided by JOBS, at least 1)\n"
    "  -f, -m, -1, -2, --strict  as for pairhits (see pairhits --help)\n"
    "  --columns, --min-identity, --max-evalue, --min-bitscore, --min-length,\n"
    "  --min-qcov, --keep  as for pairhits: which hits count\n"
    "  --summary, --counts, --unpaired FILE, --format FORMAT  as for pairhits:\n"
    "            the files of one run\n"
    "\n"
    "Full documentation: man pairhits-partitioned\n";

// printf into a string; the texts here are short.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  // Every formatted text, including the partitioned usage, must fit in this buffer.
  char text[4400];
  // snprintf writes at most sizeof text bytes and always ends them with a NUL. A longer result
  // comes back holding its first 4399 characters.
  std::snprintf(text, sizeof text, pattern, args...);
  // The array converts to std::string up to its NUL, so the copy outlives the stack buffer.
  return text;
}

// A table as the messages name it.
const char* table_label(const char* name) { return std::strcmp(name, "-") == 0 ? "standard input" : name; }

// WHAT and a name after it. Appended, not added ("literal" + std::string
// draws false warnings from GCC 12 under link-time optimisation).
std::string naming(const char* what, const std::string& name) {
  // For example, naming("cannot make", "/tmp/w") gives "cannot make /tmp/w". Callers add "ERROR: "
  // and the newline, as write_error does.
  std::string text = what;
  text += ' ';
  text += name;
  return text;
}

}  // namespace


// The result is meant to be the exit status: 28 when write_message reports the message written,
// 255 when it does not.
int not_found(int err_fd, const char* path) {
  // A null path means no table was given, so the fixed text without a name is used.
  if (path == nullptr) return write_message(err_fd, kNotFoundText) ? 28 : 255;
  return write_message(err_fd, format("ERROR: Blast file not found: %s\n", path).c_str()) ? 28 : 255;
}

void write_malloc_failed(int err_fd) { write_message(err_fd, kMallocFailedText); }
void write_realloc_failed(int err_fd) { write_message(err_fd, kReallocFailedText); }

// The 512-byte buffer bounds "ERROR: WHAT: REASON" the same way format's buffer does.
void write_error_with_reason(int err_fd, const char* what, const char* reason) {
  char text[512];
  std::snprintf(text, sizeof text, "ERROR: %s: %s\n", what, reason);
  write_message(err_fd, text);
}

// write_error(fd, "cannot run pairhits") writes "ERROR: cannot run pairhits\n".
void write_error(int err_fd, const std::string& what) {
  std::string text = naming("ERROR:", what);
  text += '\n';
  write_message(err_fd, text.c_str());
}

// Each status gives at most one message. alloc_failed and realloc_failed write their fixed text
// and return at the read_failed test. Any status other than these three writes nothing.
void write_load_failure(int err_fd, load_status status, const load_stats& stats, const char* const* table_names) {
  if (status == load_status::alloc_failed) write_malloc_failed(err_fd);
  if (status == load_status::realloc_failed) write_realloc_failed(err_fd);
  if (status != load_status::read_failed) return;
  // Without table names the reason alone follows the fixed WHAT. With them, stats.read_error_table
  // must index table_names.
  if (table_names == nullptr) {
    write_error_with_reason(err_fd, kReadingTableText, stats.read_error);
  } else {
    // As cat and its kin name a file: "WHAT: FILE: REASON".
    const std::string what = format("%s: %s", kReadingTableText, table_label(table_names[stats.read_error_table]));
    write_error_with_reason(err_fd, what.c_str(), stats.read_error);
  }
}

std::string skip_warning_text(const load_stats& stats, const char* const* table_names) {
  std::string where;
  // When table_names is null, where stays empty and the sentence ends at the line number.
  if (table_names != nullptr) where = format(" of %s", table_label(table_names[stats.first_skipped_table]));
  if (stats.skipped == 1) {
    return format("WARNING: 1 line without a complete hit was skipped, at line %llu%s\n", stats.first_skipped,
                  where.c_str());
  }
  return format("WARNING: %llu lines without a complete hit were skipped, the first at line %llu%s\n", stats.skipped,
                stats.first_skipped, where.c_str());
}

void write_skip_warning(int err_fd, const load_stats& stats, const char* const* table_names) {
  write_message(err_fd, skip_warning_text(stats, table_names).c_str());
}

// given is split at its first comma, so ".1,.2" is quoted as ".1" and ".2".
std::string unmatched_marks_text(int name_column, const std::string& given, const std::string& common) {
  const std::size_t comma = given.find(',');
  std::string text = format("WARNING: no read name in column %d ends in \"%s\" or \"%s\", the marks of --marks, so no line "
                            "is a hit; ",
                            name_column, given.substr(0, comma).c_str(), given.substr(comma + 1).c_str());
  // A non-empty common is sliced as two two-character marks: "_1,_2" yields "_1" from bytes 0-1
  // and "_2" from byte 3 on.
  if (common.empty()) {
    text += "give the marks that end the names, or -1 R1.tsv -2 R2.tsv for R1 and R2 tables with the same names\n";
  } else {
    text += format("the names end in %s and %s: give --marks %s\n", common.substr(0, 2).c_str(), common.substr(3).c_str(),
                   common.c_str());
  }
  return text;
}

// warn both writes a text and records that something was written, so the result is true exactly
// when at least one warning went out.
bool write_load_warnings(int err_fd, const load_stats& stats) {
  bool warned = false;
  const auto warn = [&](const char* text) {
    write_message(err_fd, text);
    warned = true;
  };
  // The default-columns warning says the same, and first.
  if (!stats.fields_header.empty() && !(stats.complete > 0 && stats.default_columns)) {
    const header_check check = check_fields_header(stats.fields_header, stats.fields_read);
    if (!check.faults.empty()) warn(fields_header_text(check).c_str());
  }
  // fields_read holds zero-based fields. Field 0 is named to the user as column 1.
  const int name_column = stats.fields_read[0] + 1;
  // The common marks are found once and serve both the unmatched-marks and the no-marks warnings.
  const std::string marks = stats.endings.common_marks();
  // This branch returns early, so the default-columns, no-marks and one-mate warnings are only
  // weighed once some line was a complete hit.
  if (stats.complete == 0) {
    // Lines were skipped, none was a hit: empty input, or only comments, says nothing.
    if (stats.unmarked > 0) {
      warn(unmatched_marks_text(name_column, stats.marks, marks).c_str());
    } else if (stats.skipped > 0) {
      warn(kNothingReadText);
    }
    return warned;
  }
  // Given before the marks warnings, so it leads the list.
  if (stats.default_columns) warn(kDefaultColumnsText);
  // No name carried a mate mark at all; any names with marks go on to the one-mate test instead.
  if (stats.marked == 0) {
    // The name's column as the run reads it: column 1 unless --fields says another.
    std::string text = kNoMarksText;
    // "column 1 " is nine characters. With -f 12,3,7,9 it becomes "column 12 "; replace accepts
    // the different length.
    if (name_column != 1) text.replace(text.find("column 1 "), 9, format("column %d ", name_column));
    // When most names end in one pair of marks, the generic example is swapped for the exact
    // --marks to give.
    if (!marks.empty()) {
      const std::string end = format("the names end in %s and %s: give --marks %s (or, for R1 and R2 tables "
                                     "with the same names, -1 R1.tsv -2 R2.tsv)\n",
                                     marks.substr(0, 2).c_str(), marks.substr(3).c_str(), marks.c_str());
      // Everything from kNoMarksExample to the end is replaced. This relies on kNoMarksText
      // containing that phrase, which it still does after the column replacement above. With marks
      // "_1,_2" the text ends "nothing can pair; the names end in _1 and _2: give --marks _1,_2
      // (or, ...)".
      text.replace(text.find(kNoMarksExample), std::string::npos, end);
    }
    warn(text.c_str());
  } else if (stats.mate1 == 0 || stats.mate2 == 0) {
    warn(stats.mate1 == 0 ? kOnlyMate2Text : kOnlyMate1Text);
  }
  return warned;
}

std::string text_values_text(const load_stats& stats, const char* const* table_names) {
  const text_values& t = stats.texts;
  std::string where = format("field %d at line %llu", stats.fields_read[t.value] + 1, t.first);
  if (table_names != nullptr) where += format(" of %s", table_label(table_names[t.first_table]));
  const std::string count = t.lines == 1 ? "1 hit line has" : format("%llu hit lines have", t.lines);
  return format("WARNING: %s text where a number belongs, read as far as it is a number (0 if not at all)%s %s; "
                "check that --fields names the two value columns\n",
                count.c_str(), t.lines == 1 ? ":" : ", the first in", where.c_str());
}

// The order of the messages is fixed: skipped lines, then text values, then the load warnings.
bool write_load_messages(int err_fd, const load_stats& stats, const char* const* table_names) {
  if (stats.skipped > 0) write_skip_warning(err_fd, stats, table_names);
  if (stats.texts.lines > 0) write_message(err_fd, text_values_text(stats, table_names).c_str());
  // write_load_warnings is the left operand, so it always runs. Placed after ||, the skip test
  // would short-circuit it and its warnings would never be written.
  return write_load_warnings(err_fd, stats) || stats.skipped > 0 || stats.texts.lines > 0;
}

// Faults are joined as a sentence: the first after a space, the last after " and ", the rest after
// ", ". Three faults give " field 3 ..., field 7 is not there and field 9 ...".
std::string fields_header_text(const header_check& check) {
  const std::vector<header_fault>& faults = check.faults;
  std::string text = "WARNING: by the table's \"# Fields:\" line,";
  for (std::size_t k = 0; k < faults.size(); ++k) {
    const header_fault& f = faults[k];
    text += k == 0 ? " " : k + 1 == faults.size() ? " and " : ", ";
    text += "field ";
    text += std::to_string(f.field);
    // An empty column means the header lists fewer fields than the field read. Otherwise the
    // header's word is quoted, followed by the kind read_as names.
    if (f.column.empty()) {
      text += " is not there";
    } else {
      text += " (\"";
      text += f.column;
      text += "\") is not ";
      text += f.read_as;
    }
  }
  text += "; give --fields ";
  // When the check found no fields to suggest, the fix is described in words instead of given as a
  // value.
  text += check.fields.empty() ? "with the fields of the read name, the two values and the target" : check.fields;
  text += '\n';
  return text;
}

// For example, for "pairhits-merge" it gives "unknown option (see pairhits-merge --help)", the
// WHAT before the offending option.
std::string unknown_option_text(const char* program) { return format("unknown option (see %s --help)", program); }

// For example, ("--threads", 1024) gives "--threads must be a whole number from 1 to 1024".
std::string count_range_text(const char* name, int max) {
  return format("%s must be a whole number from 1 to %d", name, max);
}

// The upper bound is kMaxField from program_limits.h, the same constant the parser checks.
std::string fields_fault_text() {
  return format("--fields takes four field numbers Q,A,B,T from 1 to %d, or std", kMaxField);
}

std::string report_fault_text(const char* what, const std::string& file, unsigned long long line) {
  return format("%s: %s, line %llu", what, file.c_str(), line);
}

// %zu matches count's std::size_t, and %d matches parts.
std::string report_count_text(int parts, std::size_t count, const std::string& stats) {
  return format("the split made %d parts and %zu reports were given: %s", parts, count, stats.c_str());
}

// The four texts share naming, so each reads "WHAT PATH" with a single space.
std::string cannot_make_text(const std::string& path) { return naming("cannot make", path); }
std::string problem_reading_text(const std::string& path) { return naming(kProblemReadingText, path); }
std::string problem_writing_text(const std::string& path) { return naming("problem writing", path); }
std::string cannot_run_text(const char* program) { return naming("cannot run", program); }

// part is counted from 0 and shown from 1: part 0 of 4 prints "part 1 of 4".
void write_part_failed(int err_fd, int part, int parts, int status) {
  write_message(err_fd, format("ERROR: pairhits failed on part %d of %d (status %d)\n", part + 1, parts, status).c_str());
}

const char* usage_text() { return kUsage; }
// Formatted on each call, so the limits shown are always those the parser checks.
std::string split_usage_text() { return format(kSplitUsage, kMaxParts); }
const char* merge_usage_text() { return kMergeUsage; }
std::string partitioned_usage_text() { return format(kPartitionedUsage, kMaxParts, kMaxJobs, kMaxThreads); }

}  // namespace pairhits
