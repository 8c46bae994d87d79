#pragma once
// Writing a whole buffer to a descriptor. Header-only and without Qt, so that
// the network tool, which links nothing of this room, uses the same loop.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace common {

// Writes every byte, going on after an interrupted write; false on the first
// error (errno tells which).
inline bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

}  // namespace common
