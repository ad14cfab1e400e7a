#include "platform/console.hpp"

#include <cstdio>

namespace tavrolin::platform {

void enable_virtual_terminal() {}

bool write_stdout(std::string_view bytes) {
  // stdio's stream lock keeps a line whole even when another thread writes too.
  std::FILE* out = stdout;
  flockfile(out);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
                  std::fflush(out) == 0;
  funlockfile(out);
  return ok;
}

}  // namespace tavrolin::platform
