// Console set-up. On POSIX the terminal already understands escape codes and
// standard output takes UTF-8 bytes unchanged. It belongs to the platform layer (console,
// HTTP client, child processes, certificate probe, memory advice), what the operating
// system and libcurl give; it uses base.
#pragma once

#include <string_view>

namespace tavrolin::platform {

// Switches standard output to escape-code processing where the platform needs it;
// failures are ignored.
void enable_virtual_terminal();

// Writes the bytes to standard output in one call under one lock; false on failure.
bool write_stdout(std::string_view bytes);

}  // namespace tavrolin::platform
