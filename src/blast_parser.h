// Pairing run: loads a BLAST hit table into one record per read name and
// reports, in byte-wise name order, every target that both mates hit.
//
// This unit holds the records and their operations, the line splitter's
// interface, the load and report phases and the program's entry; the work
// itself is done by the units named in docs/design.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/read_ahead.h"
#include "index/records.h"
#include "lines/line_rules.h"
#include "report/pair_files.h"
#include "run_columns.h"

namespace pairhits {

// Splits a hit line in place (see hit_splitter.h for the rules). Returns
// true for a complete hit: then `name` is field 1 less its last two bytes,
// h.target is field 9, and h.col3 / h.col7 are fields 3 and 7 read as strtod
// reads them. name and h.target point into the line.
bool parse_Blast_Line(padded_view line, hit& h, char*& name, std::int32_t& mate);

// Runs the whole program: `args` as main's argc / argv, report on `out_fd`,
// messages on `err_fd`. Returns the exit status; never exits.
int pairhits_main(int argc, const char* const* argv, int out_fd, int err_fd);

// The load and report on an already open input, its lines read by
// `format`, on `threads` threads, with the files of `outputs`; returns the
// exit status. The input is
// read `read_bytes` at a time (tests and fuzzing use small reads).
// With `columns`, their rules choose the hits.
int pairhits_run(int in_fd, int out_fd, int err_fd, std::size_t read_bytes = std::size_t{1} << 20,
                 const line_format& format = line_format(), int threads = 1, const report_outputs& outputs = {},
                 const column_setup* columns = nullptr);

}  // namespace pairhits
