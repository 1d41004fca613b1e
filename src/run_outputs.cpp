/*
 * Reads the options for the files a run writes besides its report, plus --format. It refuses every
 * bad output path before any file is made, then creates or empties the files. The two open_outputs
 * overloads differ only in how a path is recognised as an input, and both go through open_checked.
 * OutputFiles holds the descriptors and closes them when destroyed. After the report,
 * write_pair_files writes the summary and the counts.
 */
#include "run_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fd_write.h"
#include "messages.h"

namespace pairhits {

OutputFiles::~OutputFiles() {
  // A negative descriptor stands for a file that was not opened and is not closed.
  for (const int fd : {outputs.summary_fd, outputs.counts_fd, outputs.unpaired_fd}) {
    if (fd >= 0) ::close(fd);
  }
}

std::vector<std::string_view> with_output_options(std::vector<std::string_view> valued) {
  valued.insert(valued.end(), {"--summary", "--counts", "--unpaired", "--format"});
  return valued;
}

void name_values(const line_format& format, report_outputs& outputs) {
  // The 0-based fields 0,2,6,8 are the default layout, and 0,2,10,1 are std's. Any other layout
  // names by field number, so col3 at index 4 gives "field5".
  const bool default_layout = format.name == 0 && format.col3 == 2 && format.col7 == 6 && format.target == 8;
  const bool std_layout = format.name == 0 && format.col3 == 2 && format.col7 == 10 && format.target == 1;
  if (default_layout || std_layout) {
    outputs.value_names[0] = "pident";
    outputs.value_names[1] = "evalue";
  } else {
    outputs.value_names[0] = "field" + std::to_string(format.col3 + 1);
    outputs.value_names[1] = "field" + std::to_string(format.col7 + 1);
  }
}

void name_values(const column_layout& layout, const line_format& format, report_outputs& outputs) {
  name_values(format, outputs);
  const int fields[2] = {format.col3, format.col7};
  for (int k = 0; k < 2; ++k) {
    // A negative field cast to size_t fails the bound check, so it keeps the name from the first
    // overload.
    const auto at = static_cast<std::size_t>(fields[k]);
    if (at < layout.columns.size() && !layout.columns[at].name.empty()) outputs.value_names[k] = layout.columns[at].name;
  }
}

namespace {

struct file_id {
  dev_t device = 0;
  ino_t inode = 0;
};

}  // namespace

namespace {

int open_checked(const command_line& c, const std::function<bool(const char*)>& is_input, const line_format& format,
                 OutputFiles& files, int err_fd) {
  report_outputs& o = files.outputs;
  for (const auto& [option, value] : c.values) {
    if (option == "--format") {
      if (std::strcmp(value, "pairs") != 0 && std::strcmp(value, "tidy") != 0) {
        return usage_error(err_fd, kFormatFaultText, value);
      }
      o.tidy = std::strcmp(value, "tidy") == 0;
      continue;
    }
    // Selects which path member the option sets; options that name no output are skipped.
    std::string* path = option == "--summary" ? &o.summary_path : option == "--counts" ? &o.counts_path
                        : option == "--unpaired"                          ? &o.unpaired_path
                                                                           : nullptr;
    if (path == nullptr) continue;
    if (std::strcmp(value, "-") == 0) return usage_error(err_fd, kOutputIsStdoutText, value);
    *path = value;  // the last of an option given twice
  }
  name_values(format, o);
  struct wanted {
    std::string* path;
    int* fd;
    bool exists;
    file_id id;  // the existing file's
  };
  std::vector<wanted> files_wanted;
  // Every refusal before any file is made or emptied.
  for (const auto& [path, fd] : {std::pair{&o.summary_path, &o.summary_fd}, std::pair{&o.counts_path, &o.counts_fd},
                                 std::pair{&o.unpaired_path, &o.unpaired_fd}}) {
    if (path->empty()) continue;
    if (is_input(path->c_str())) return usage_error(err_fd, kOutputIsInputText, path->c_str());
    struct stat st;
    const bool exists = ::stat(path->c_str(), &st) == 0;
    for (const wanted& w : files_wanted) {
      // New files are compared only by their text, so "a" and "./a" both pass here.
      const bool same_file = exists && w.exists && w.id.device == st.st_dev && w.id.inode == st.st_ino;
      if (same_file || *w.path == *path) return usage_error(err_fd, kOutputTwiceText, path->c_str());
    }
    files_wanted.push_back({path, fd, exists, exists ? file_id{st.st_dev, st.st_ino} : file_id{}});
  }
  // Two names of one new file ("a", "./a") show only once both are made:
  // the second is refused, and the file it made goes again.
  std::vector<file_id> made;
  for (const wanted& w : files_wanted) {
    *w.fd = ::open(w.path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (*w.fd < 0) {
      write_error_with_reason(err_fd, cannot_make_text(*w.path).c_str(), std::strerror(errno));
      // Descriptors opened so far stay in `files`, and the destructor closes them.
      return 1;
    }
    struct stat st;
    // When fstat fails, the duplicate check is skipped for this file.
    if (::fstat(*w.fd, &st) != 0) continue;
    for (const file_id& f : made) {
      if (f.device == st.st_dev && f.inode == st.st_ino) {
        // Only a file this call created is removed; an existing file that was emptied stays.
        if (!w.exists) ::unlink(w.path->c_str());
        return usage_error(err_fd, kOutputTwiceText, w.path->c_str());
      }
    }
    made.push_back({st.st_dev, st.st_ino});
  }
  if (!o.summary_path.empty()) o.sample = sample_of(o.summary_path);
  return -1;
}

}  // namespace

int open_outputs(const command_line& c, const OpenTables& tables, const line_format& format, OutputFiles& files,
                 int err_fd) {
  return open_checked(c, [&](const char* path) { return tables.holds(path); }, format, files, err_fd);
}

int open_outputs(const command_line& c, const std::vector<std::string>& inputs, const line_format& format,
                 OutputFiles& files, int err_fd) {
  // Each input is stat-ed once; an input that cannot be stat-ed is dropped, so it never matches.
  std::vector<file_id> ids;
  for (const std::string& path : inputs) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino});
  }
  return open_checked(
      c,
      [&](const char* path) {
        struct stat st;
        // An output path that does not exist yet cannot be an input.
        if (::stat(path, &st) != 0) return false;
        for (const file_id& f : ids) {
          if (f.device == st.st_dev && f.inode == st.st_ino) return true;
        }
        return false;
      },
      format, files, err_fd);
}

namespace {

bool write_file(int fd, const std::string& path, const std::string& text, int err_fd) {
  // A negative descriptor means the file was not asked for: nothing is written and the result is
  // true.
  if (fd < 0 || write_all(fd, text.data(), text.size())) return true;
  write_error_with_reason(err_fd, problem_writing_text(path).c_str(), std::strerror(errno));
  return false;
}

}  // namespace

bool write_pair_files(const report_outputs& outputs, const PairTotals& totals, unsigned long long hit_lines,
                      unsigned long long skipped_lines, int err_fd, unsigned long long filtered_lines) {
  // A null pointer leaves the filtered figure out of the summary.
  const unsigned long long* filtered = outputs.filtered_figure ? &filtered_lines : nullptr;
  // The && stops at the first failure, so the counts are not written when the summary fails.
  return write_file(outputs.summary_fd, outputs.summary_path,
                    summary_text(outputs.sample, totals, hit_lines, skipped_lines, filtered), err_fd) &&
         write_file(outputs.counts_fd, outputs.counts_path, counts_text(totals), err_fd);
}

}  // namespace pairhits
