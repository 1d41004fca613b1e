/*
 * Turns argv into a command_line of paths, valued options and flags, answers help, version and
 * option faults without running, and reads counts and process limits. OpenTables opens the input
 * tables up front. It keeps each table's device and inode so outputs can be checked against them,
 * sums the regular files' sizes for progress, and can peek at a table's first bytes, which are
 * later read again through table_input::head. The helpers return -1 to mean carry on, or otherwise
 * the exit status.
 */
#include "cli.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "messages.h"
#include "report/report_writer.h"

namespace pairhits {

namespace {
// Where the value starts in an argument that holds a valued option and its
// value, as getopt reads them: "--name=value" (at the '=') or "-xvalue";
// 0 for any other argument.
std::size_t attached_value(std::string_view arg, const std::vector<std::string_view>& valued) {
  const auto is_valued = [&](std::string_view name) {
    return std::find(valued.begin(), valued.end(), name) != valued.end();
  };
  // A long option takes an attached value only as "--name=value". For "--threads=4", the '=' at
  // offset 9 is returned. A bare "--threads" returns 0 and takes the next argument instead.
  if (arg.starts_with("--")) {
    const std::size_t eq = arg.find('=');
    return eq != std::string_view::npos && is_valued(arg.substr(0, eq)) ? eq : 0;
  }
  // Short options attach a value directly: "-t4" gives 2, while "-t" alone (size 2) gives 0.
  return arg.size() > 2 && is_valued(arg.substr(0, 2)) ? 2 : 0;
}
}  // namespace

bool command_line::has(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

command_line parse_command_line(int argc, const char* const* argv, const std::vector<std::string_view>& valued,
                                const std::vector<std::string_view>& flags) {
  command_line c;
  bool options = true;
  // Stops at argc or at a null entry in argv, whichever comes first.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    const auto fault = [&](command_line::action what) {
      c.what = what;
      c.bad_option = argv[i];
      return c;
    };
    // After "--", anything is a path, and so is "-" (it is too short to be an option).
    if (!options || arg.size() < 2 || arg[0] != '-') {
      c.paths.push_back(argv[i]);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "-h" || arg == "--help") {
      c.what = command_line::action::help;
      return c;
    } else if (arg == "-V" || arg == "--version") {
      c.what = command_line::action::version;
      return c;
    } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      c.flags.push_back(arg);
    } else if (const std::size_t at = attached_value(arg, valued); at > 0) {
      // The value points into the argv string just past the name, or past the '=': "-t4" and
      // "--threads=4" both give "4", and "--threads=" gives an empty value.
      c.values.emplace_back(arg.substr(0, at), argv[i] + at + (arg[at] == '=' ? 1 : 0));
    } else if (std::find(valued.begin(), valued.end(), arg) == valued.end()) {
      return fault(command_line::action::bad_option);
    } else if (i + 1 >= argc || argv[i + 1] == nullptr) {
      return fault(command_line::action::missing_value);
    } else {
      // The next argument is taken as the value even if it begins with '-'.
      c.values.emplace_back(arg, argv[++i]);
    }
  }
  return c;
}

int answer_without_running(const command_line& c, const char* program, const char* usage, int out_fd, int err_fd) {
  switch (c.what) {
    case command_line::action::run:
      return -1;
    case command_line::action::help:
      return write_message(out_fd, usage) ? 0 : 1;
    case command_line::action::version:
      return write_message(out_fd, (std::string(program) + " " PAIRHITS_VERSION "\n").c_str()) ? 0 : 1;
    case command_line::action::bad_option:
      return usage_error(err_fd, unknown_option_text(program).c_str(), c.bad_option);
    case command_line::action::missing_value:
      return usage_error(err_fd, kMissingValueText, c.bad_option);
  }
  // Reached only for a value outside the enum; treated like a usage fault.
  return 2;
}

int usage_error(int err_fd, const char* what, const char* reason) {
  write_error_with_reason(err_fd, what, reason);
  return 2;
}

bool parse_count(const char* text, int max, int& value) {
  long long n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // The check n > max before each multiply keeps n below max*10+10, so a long run of digits
    // cannot overflow. An empty text, "0" and "00" end with n < 1 and are refused.
    if (*p < '0' || *p > '9' || n > max) return false;
    n = n * 10 + (*p - '0');
  }
  if (*text == '\0' || n < 1 || n > max) return false;
  value = static_cast<int>(n);
  return true;
}

int usable_processors() {
  cpu_set_t set;
  // The affinity mask comes first; if it is not available, the online processor count is used, and
  // then 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::size_t openable_descriptors(std::size_t wanted) {
  constexpr rlim_t kSpare = 32;
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t needed = static_cast<rlim_t>(wanted) + kSpare;
  // The soft limit is raised only when it is short and below the hard limit. The result of
  // setrlimit is not checked; the limit is read again to get what took effect. Example: wanted 100
  // needs 132; with a soft limit of 64 and a hard limit of 4096 the soft limit becomes 132 and 100
  // is returned.
  if (limit.rlim_cur < needed && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min(needed, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  // A soft limit of 32 or less leaves nothing, so 0 is returned.
  return limit.rlim_cur > kSpare ? static_cast<std::size_t>(limit.rlim_cur - kSpare) : 0;
}

OpenTables::~OpenTables() {
  for (const table_input& t : tables_) {
    // Standard input was not opened here, so it is left open.
    if (t.fd != STDIN_FILENO) ::close(t.fd);
  }
}

bool OpenTables::open(const char* path) {
  int fd = STDIN_FILENO;
  if (std::strcmp(path, "-") != 0) {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (fd <= STDERR_FILENO) {
      // A closed standard stream must not be aliased by a table: output
      // written to it would otherwise land in (or fail on) the input.
      const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      ::close(fd);
      if (high < 0) return false;
      fd = high;
    }
  }
  struct stat st;
  // A directory is refused, including one given as standard input, which is left open.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (fd != STDIN_FILENO) ::close(fd);
    return false;
  }
  tables_.push_back({path, fd});
  // Standard input's file is recorded too, so holds can match it.
  if (::fstat(fd, &st) == 0) files_.push_back({st.st_dev, st.st_ino});
  // Only regular files add to the total; anything else makes total_bytes report 0.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    total_ += static_cast<unsigned long long>(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  } else {
    all_sized_ = false;
  }
  return true;
}

std::string_view OpenTables::peek(std::size_t k, std::size_t bytes) {
  if (heads_.size() < tables_.size()) heads_.resize(tables_.size());
  // Only the first call reads; later calls return the same bytes, whatever `bytes` they ask for.
  if (heads_[k] == nullptr) {
    heads_[k] = std::make_unique<std::string>(bytes, '\0');
    std::size_t got = 0;
    // read may return less than asked: a short read continues, EINTR retries, and end of file or
    // an error keeps what was read so far.
    while (got < bytes) {
      const ssize_t n = ::read(tables_[k].fd, heads_[k]->data() + got, bytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // an error comes again when the table is read
      got += static_cast<std::size_t>(n);
    }
    heads_[k]->resize(got);
    // The string is held through a unique_ptr, so this view stays valid when heads_ grows.
    tables_[k].head = *heads_[k];
  }
  return tables_[k].head;
}

bool OpenTables::holds(const char* path) const {
  struct stat st;
  // stat follows symbolic links, and a path that does not exist yet is not a table.
  if (::stat(path, &st) != 0) return false;
  return std::any_of(files_.begin(), files_.end(), [&](const file_id& f) {
    return f.device == static_cast<unsigned long long>(st.st_dev) && f.inode == static_cast<unsigned long long>(st.st_ino);
  });
}

int refuse_inputs_as_outputs(const std::vector<std::string>& outputs, const OpenTables& tables, int err_fd) {
  for (const std::string& path : outputs) {
    if (tables.holds(path.c_str())) return usage_error(err_fd, kOutputIsInputText, path.c_str());
  }
  return -1;
}

int open_tables(const std::vector<const char*>& paths, OpenTables& tables, int err_fd) {
  if (paths.empty()) return not_found(err_fd, nullptr);
  for (const char* path : paths) {
    // Stops at the first table that fails to open; the ones already open are closed by the
    // OpenTables destructor.
    if (!tables.open(path)) return not_found(err_fd, paths.size() > 1 ? path : nullptr);
  }
  return -1;
}

}  // namespace pairhits
