// Room for large texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <malloc.h>
#include <sys/mman.h>

namespace tavrolin::platform {

// Every XML edit builds a tree and a new text the size of the part; keeping freed memory
// for the next edit avoids paying the page faults again on every call. Called once, at
// the start of the process.
inline void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// First touches of fresh memory cost more than filling it on some virtual machines, so a
// large block that will be filled asks for huge pages first: one fault per 2 MiB instead
// of one per 4 KiB. Only the whole huge pages inside the block are asked for, so nothing
// outside it becomes resident; blocks under 4 MiB are left alone.
inline void advise_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = kHugePage;
  if (size < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Huge pages asked for (or, with wanted false, no longer asked for) over a block and the
// huge pages it overlaps at its ends, for a block whose neighbours in the heap are as
// short-lived as it is (the chunks of one arena, the free room after them), so the whole
// block can be huge pages. Blocks under 4 MiB are left alone.
inline void advise_huge_pages_around(void* data, std::size_t size, bool wanted) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  constexpr std::uintptr_t kHuge = kHugePage;
  if (size < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = start & ~(kHuge - 1);
  const std::uintptr_t end = (start + size + kHuge - 1) & ~(kHuge - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, wanted ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)data;
  (void)size;
  (void)wanted;
#endif
}

// Gives the whole 4 KiB pages inside the block back to the kernel, so that what was never
// written of a huge page stops counting as resident; they read as zero when touched again.
inline void discard_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + size) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// Reserves room for `count` items of a text or vector that is about to be filled.
template <class Items>
void reserve_large(Items& items, std::size_t count) {
  items.reserve(count);
  advise_huge_pages(items.data(), items.capacity() * sizeof(*items.data()));
}

// Room for at least `needed` bytes in a text that is being filled towards `limit`: twice
// its room, or the limit itself once that is more than half of it. So the text is never
// doubled past its bound, and the last copy is of at most half the bound: an endless
// input stops at about the bound, not twice or three times it. A fresh block is taken,
// as std::string::reserve would double anyway.
inline void grow_text(std::string& text, std::size_t needed, std::size_t limit) {
  const std::size_t doubled = text.capacity() * 2;
  const std::size_t room = std::max(needed, doubled > limit / 2 ? limit : doubled);
  if (room <= text.capacity()) return;
  std::string bigger;
  reserve_large(bigger, room);
  bigger.append(text);
  text.swap(bigger);
}

}  // namespace tavrolin::platform
