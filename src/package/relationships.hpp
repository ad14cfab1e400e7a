// Relationship and bookmark identifiers: numbers drawn at random, unique in the package.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::package {

// Which of the 65,536 numbers of one identifier form ("rId" + number, or the bare
// number) are taken. Only the plain decimal form can equal a drawn identifier. Numbers
// beyond that range are never drawn; the largest one seen is kept, so that identifiers
// given once every drawable one is taken stay unique.
class IdNumbers {
 public:
  static constexpr std::uint64_t kCount = 0x10000;

  void add_text(std::string_view id, std::string_view prefix);
  void add(std::uint32_t number) {
    if (!taken_[number]) {
      taken_[number] = true;
      ++count_;
    }
  }
  bool contains(std::uint32_t number) const { return taken_[number]; }
  bool full() const { return count_ == kCount; }
  // A number from 0 to 65535 that is not taken, drawn at random and then taken; when
  // every one is, the next number above the range and above every number seen beyond it.
  std::uint64_t take();

 private:
  std::vector<bool> taken_ = std::vector<bool>(kCount);
  std::size_t count_ = 0;
  std::uint64_t largest_beyond_ = 0;
};

// A random number from 0 to 65535 from this thread's generator.
std::uint32_t random_16_bits();

// "rId" + a random 16-bit number not in used; when used holds all of them, "rId" + the
// next number above every one in used.
std::string new_relationship_id(std::span<const std::string> used);

}  // namespace tavrolin::package
