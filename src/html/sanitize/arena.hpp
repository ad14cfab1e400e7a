// The memory gumbo parses in.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/memory.hpp"

namespace tavrolin::html {

// gumbo allocates one small block per node, attribute and string, and frees some of them
// (names and buffers of the tokens) as it goes. This arena is faster than malloc, smaller
// than its per-block headers, and drops the whole tree at once; its chunks are kept from
// one parse to the next, so a page sanitised twice touches fresh memory once. Chunks are
// cut into pages, each holding blocks of one size class: a freed small block goes to its
// class's free list (the page tells the class) and is handed out again, so token garbage
// takes no room of its own. Larger blocks are never reused. gumbo never checks for a
// failed allocation, so running out of memory jumps back to the parse call instead.
class ParserArena {
 public:
  ParserArena() = default;
  ParserArena(const ParserArena&) = delete;
  ParserArena& operator=(const ParserArena&) = delete;
  ~ParserArena() { release(); }

  // Makes every block handed out so far free again, keeping the chunks for the next parse;
  // the first chunk of an arena that has none yet is sized for an input of this size.
  void rewind(std::size_t input_size) {
    if (first_ == nullptr) next_chunk_ = std::clamp<std::size_t>(input_size * 4, kMinChunk, kMaxChunk);
    for (Chunk* chunk = first_; chunk != nullptr; chunk = chunk->next) {
      chunk->pages_touched = std::max(chunk->pages_touched, chunk->pages_used);
      chunk->pages_used = 0;
    }
    current_ = first_;
    free_lists_ = {};
    runs_ = {};
  }

  // Gives every chunk back, as ordinary pages: the pages no parse took go to the kernel
  // (the huge page a parse only began would otherwise stay resident in full), and the
  // steps after the parse, which reuse this memory, take fresh pages 4 KiB at a time, so
  // that the run's peak is what they use.
  void release() {
    while (first_ != nullptr) {
      Chunk* next = first_->next;
      const std::size_t touched = std::max(first_->pages_touched, first_->pages_used);
      char* const end = first_->pages + first_->page_count * kPage;
      platform::discard_pages(first_->pages + touched * kPage, (first_->page_count - touched) * kPage);
      platform::advise_huge_pages_around(first_, static_cast<std::size_t>(end - reinterpret_cast<char*>(first_)), false);
      std::free(first_);
      first_ = next;
    }
    current_ = nullptr;
    free_lists_ = {};
    runs_ = {};
  }

  GumboOptions options() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::deallocate;
    options.userdata = this;
    // By default every parse error keeps a copy of the open-element stack.
    options.max_errors = 0;
    return options;
  }

  std::jmp_buf out_of_memory;

 private:
  static constexpr std::size_t kPage = std::size_t{1} << 16;
  static constexpr std::size_t kMinChunk = 4 * kPage;
  static constexpr std::size_t kMaxChunk = std::size_t{64} << 20;
  // gumbo's blocks hold pointers and integers, nothing wider.
  static constexpr std::size_t kAlign = alignof(void*);
  static constexpr std::size_t kSmallLimit = 256;
  static constexpr std::size_t kClasses = kSmallLimit / kAlign + 1;  // 0: larger blocks
  static constexpr std::uint8_t kLarge = 0;

  // A chunk begins with this header and its page table (the class of each page), then
  // its pages, aligned to the page size.
  struct Chunk {
    Chunk* next;
    char* pages;
    std::size_t page_count;
    std::size_t pages_used;
    std::size_t pages_touched;  // the most any parse used
    std::uint8_t* page_class() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* page_class() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    bool holds(const char* at) const { return at >= pages && at < pages + page_count * kPage; }
  };
  struct FreeBlock {
    FreeBlock* next;
  };
  // The pages of one class being filled.
  struct Run {
    char* next = nullptr;
    char* end = nullptr;
  };

  static void* allocate(void* self, std::size_t size) {
    return static_cast<ParserArena*>(self)->take(size);
  }
  static void deallocate(void* self, void* block) {
    if (block != nullptr) static_cast<ParserArena*>(self)->give_back(block);
  }

  // Called for every block gumbo takes: the common cases first, the rest out of line.
  void* take(std::size_t size) {
    size = size <= kAlign ? kAlign : (size + kAlign - 1) & ~(kAlign - 1);
    const std::size_t size_class = size <= kSmallLimit ? size / kAlign : kLarge;
    if (FreeBlock* block = free_lists_[size_class]) {  // never set for larger blocks
      free_lists_[size_class] = block->next;
      return block;
    }
    Run& run = runs_[size_class];
    if (size > static_cast<std::size_t>(run.end - run.next)) [[unlikely]]
      refill(run, size, size_class);
    void* block = run.next;
    run.next += size;
    return block;
  }

  [[gnu::noinline]] void refill(Run& run, std::size_t size, std::size_t size_class) {
    const std::size_t pages = (size + kPage - 1) / kPage;
    run.next = take_pages(pages, static_cast<std::uint8_t>(size_class));
    run.end = run.next + pages * kPage;
  }

  void give_back(void* block) {
    const auto at = static_cast<const char*>(block);
    const Chunk* chunk = current_->holds(at) ? current_ : first_;
    while (chunk != nullptr && !chunk->holds(at)) chunk = chunk->next;
    if (chunk == nullptr) return;
    const std::uint8_t size_class = chunk->page_class()[static_cast<std::size_t>(at - chunk->pages) / kPage];
    if (size_class == kLarge) return;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = free_lists_[size_class];
    free_lists_[size_class] = freed;
  }

  // Pages from the current chunk, else from the next kept one, else from a new chunk
  // placed after the current one.
  char* take_pages(std::size_t count, std::uint8_t size_class) {
    if (current_ == nullptr) insert_chunk(count);
    while (current_->page_count - current_->pages_used < count) {
      Chunk* next = current_->next;
      if (next != nullptr && next->page_count - next->pages_used >= count)
        current_ = next;
      else
        insert_chunk(count);
    }
    char* pages = current_->pages + current_->pages_used * kPage;
    std::fill_n(current_->page_class() + current_->pages_used, count, size_class);
    current_->pages_used += count;
    return pages;
  }

  void insert_chunk(std::size_t min_pages) {
    const std::size_t want = std::max(next_chunk_, min_pages * kPage);
    const std::size_t page_count = want / kPage + (want % kPage != 0);
    const std::size_t header = sizeof(Chunk) + page_count;
    const std::size_t chunk_size = header + kPage + page_count * kPage;
    auto* chunk = static_cast<Chunk*>(std::malloc(chunk_size));
    if (chunk == nullptr) std::longjmp(out_of_memory, 1);
    // Filled from the start: one fault per 2 MiB instead of one per 4 KiB.
    platform::advise_huge_pages_around(chunk, chunk_size, true);
    const auto pages = (reinterpret_cast<std::uintptr_t>(chunk) + header + kPage - 1) & ~(kPage - 1);
    chunk->pages = reinterpret_cast<char*>(pages);
    chunk->page_count = page_count;
    chunk->pages_used = 0;
    chunk->pages_touched = 0;
    if (current_ == nullptr) {
      chunk->next = first_;
      first_ = chunk;
    } else {
      chunk->next = current_->next;
      current_->next = chunk;
    }
    current_ = chunk;
    next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
  }

  Chunk* first_ = nullptr;
  Chunk* current_ = nullptr;
  std::array<FreeBlock*, kClasses> free_lists_{};
  std::array<Run, kClasses> runs_{};
  std::size_t next_chunk_ = kMinChunk;
};

// Parses the text as a whole document on the arena's memory, which it rewinds first; nullptr
// when memory ran out (the arena is then still to be released).
GumboOutput* parse_document(ParserArena& arena, std::string_view text);

}  // namespace tavrolin::html
