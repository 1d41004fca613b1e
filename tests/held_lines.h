// Lines held back in chunks of a given size for the life of a scope, in
// every loader of the process (loader.h).
#pragma once

#include <cstddef>

#include "loader.h"

namespace pairhits {

class HeldLines {
 public:
  explicit HeldLines(std::size_t lines) { hold_lines_for_tests(lines); }
  ~HeldLines() { hold_lines_for_tests(0); }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;
};

}  // namespace pairhits
