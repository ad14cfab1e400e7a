// Room for large texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>

namespace tavrolin::platform {

// Reserves room for a text of `size` bytes. First touches of fresh memory cost more than
// filling it on some virtual machines, so a large buffer asks for huge pages before it
// is filled: one fault per 2 MiB instead of one per 4 KiB.
inline void reserve_large(std::string& text, std::size_t size) {
  text.reserve(size);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto data = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t begin = (data + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (data + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace tavrolin::platform
