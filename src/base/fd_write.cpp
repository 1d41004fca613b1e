/*
 * Writes a whole buffer in as many write calls as it takes, retrying those a signal interrupts;
 * write_message sends a zero-terminated text this way.
 */
#include "base/fd_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pairhits {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_message(int fd, const char* text) { return write_all(fd, text, std::strlen(text)); }

}  // namespace pairhits
