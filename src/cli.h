// The command line: options, and the tables it names, opened before any is
// read.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pairhits {

struct command_line {
  enum class action { run, help, version, bad_option, missing_value } what = action::run;
  const char* bad_option = nullptr;  // the option at fault
  std::vector<const char*> paths;    // "-" is standard input
  std::vector<std::pair<std::string_view, const char*>> values;  // options given with a value, in order
  std::vector<std::string_view> flags;  // options given without a value, in order
  bool has(std::string_view flag) const;
};

// -h/--help, -V/--version, "--" ends the options, "-" is a table, the
// options named in `valued` take the next argument as their value, those
// named in `flags` take none; any other argument that starts with '-' is a
// bad option. The first of help, version or a faulty option decides.
command_line parse_command_line(int argc, const char* const* argv, const std::vector<std::string_view>& valued = {},
                                const std::vector<std::string_view>& flags = {});

// For a command line that does not run: prints the usage or the version
// line of `program` on out_fd, or the fault on err_fd, and returns the exit
// status (0, or 2 for a fault). -1 for a command line that runs.
int answer_without_running(const command_line& c, const char* program, const char* usage, int out_fd, int err_fd);

// "ERROR: WHAT: REASON" on err_fd for a command line at fault; returns
// its exit status, 2.
int usage_error(int err_fd, const char* what, const char* reason);

// A whole number from 1 to `max`, written in decimal digits only; false
// for anything else ("0", "00", "abc", "+5", a number above max).
bool parse_count(const char* text, int max, int& value);

// The processors this process may run on (its CPU affinity), at least 1.
int usable_processors();

// How many more files the process may open at once, `wanted` being what it
// would like: the soft descriptor limit is raised toward `wanted` (up to the
// hard limit), and some are kept for the standard streams, the tables and
// the libraries.
std::size_t openable_descriptors(std::size_t wanted);

// An open table: its name as given, its descriptor, and the bytes already
// read from it (peek), which come before the descriptor's.
struct table_input {
  const char* name;
  int fd;
  std::string_view head = {};
};

// The tables of a run, each open; closes what it opened.
class OpenTables {
 public:
  OpenTables() = default;
  ~OpenTables();
  OpenTables(const OpenTables&) = delete;
  OpenTables& operator=(const OpenTables&) = delete;

  // Opens a table for reading; false if it cannot be opened or is a directory.
  bool open(const char* path);

  // Reads the first bytes of table k (up to `bytes`, as they are in the
  // file, compressed or not) once, and returns them; reading the table
  // afterwards gives them again first.
  std::string_view peek(std::size_t k, std::size_t bytes);

  const table_input* data() const { return tables_.data(); }
  std::size_t size() const { return tables_.size(); }
  // The sum of the tables' sizes, or 0 if one of them is not a regular file.
  unsigned long long total_bytes() const { return all_sized_ ? total_ : 0; }
  // Whether `path` names an existing file that is one of the tables: by
  // device and inode, so another name, a hard link or a symbolic link to a
  // table is one, and so is the file standard input was given from.
  bool holds(const char* path) const;

 private:
  struct file_id {
    unsigned long long device;
    unsigned long long inode;
  };
  std::vector<table_input> tables_;
  std::vector<std::unique_ptr<std::string>> heads_;
  std::vector<file_id> files_;
  unsigned long long total_ = 0;
  bool all_sized_ = true;
};

// Opens every table of `paths` into `tables`. -1 when all are open;
// otherwise, for no table or one that cannot be opened, writes the
// not-found message (naming the table when there are several) and returns
// its exit status.
int open_tables(const std::vector<const char*>& paths, OpenTables& tables, int err_fd);

// Refuses output files that are input tables, before anything is written:
// -1 when none of `outputs` is one of `tables`; otherwise writes the fault
// naming the first that is, and returns 2.
int refuse_inputs_as_outputs(const std::vector<std::string>& outputs, const OpenTables& tables, int err_fd);

}  // namespace pairhits
