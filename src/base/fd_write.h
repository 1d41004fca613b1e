// Writes to a descriptor, whole.
#pragma once

#include <cstddef>

namespace pairhits {

// Writes all of it, retrying after interruptions; false on an error (errno says which).
bool write_all(int fd, const char* data, std::size_t size);
bool write_message(int fd, const char* text);

}  // namespace pairhits
