/*
 * Names the files of a split's work folder and writes small text files into it, builds the quiet
 * mate line put into parts, and gives the options that part runs need to read the parts as the
 * tables were read.
 */
#include "tools/split_layout.h"

#include <cstdio>

namespace pairhits {

std::string part_path(const std::string& dir, int part, const char* suffix) {
  char name[32];
  // Part 7 with suffix ".out" gives "/part-0007.out"; four digits keep names in number order up to
  // part 9999.
  std::snprintf(name, sizeof name, "/part-%04d%s", part, suffix);
  return dir + name;
}

std::string stats_path(const std::string& dir) { return dir + "/stats"; }

std::string columns_path(const std::string& dir) { return dir + "/columns"; }

bool write_text_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

// A "#" goes in each field before the name field and "/1" or "/2" in it: name 2 gives "#\t#\t/1".
std::string mate_line(std::int32_t mate, const line_format& format) {
  std::string line = "#";
  for (int k = 1; k < format.name; ++k) line += "\t#";
  if (format.name > 0) line += '\t';
  line += mate == 1 ? "/1" : "/2";
  // A zero byte follows when the name field is the last field the format needs.
  if (format.name + 1 >= format.fields_needed()) line += '\0';
  return line;
}

std::vector<std::string> part_run_options(const run_options& options) {
  std::vector<std::string> args;
  const line_format& f = options.format;
  if (!f.default_fields()) {
    args.push_back("--fields");
    // Field indexes are held from zero and given from one: name 0 becomes "1".
    args.push_back(std::to_string(f.name + 1) + "," + std::to_string(f.col3 + 1) + "," + std::to_string(f.col7 + 1) +
                   "," + std::to_string(f.target + 1));
  }
  if (f.rule == line_format::mates::at_end || options.by_table()) {
    args.push_back("--marks");
    args.push_back(f.mark1 + "," + f.mark2);
  }
  return args;
}

bool holds_hit_line(const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // True at the first line, at the text's start or after an LF, that does not begin with '#';
    // empty text gives false.
    if ((i == 0 || text[i - 1] == '\n') && text[i] != '#') return true;
  }
  return false;
}

}  // namespace pairhits
