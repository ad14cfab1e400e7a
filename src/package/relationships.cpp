/*
 * Tracks which 16-bit identifier numbers are taken and draws a free one at random. add_text
 * records every identifier written as the prefix plus a plain decimal number, and take picks a
 * number that is not taken.
 */
#include "package/relationships.hpp"

#include <algorithm>
#include <random>

#include <fmt/format.h>

namespace tavrolin::package {

void IdNumbers::add_text(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return;
  id.remove_prefix(prefix.size());
  // Nineteen digits always fit in 64 bits.
  if (id.empty() || id.size() > 19 || (id.size() > 1 && id[0] == '0')) return;
  std::uint64_t number = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number < kCount) {
    add(static_cast<std::uint32_t>(number));
  } else {
    // For example, "rId70000" only raises largest_beyond_ to 70000.
    largest_beyond_ = std::max(largest_beyond_, number);
  }
}

std::uint64_t IdNumbers::take() {
  if (full()) {
    // With nothing seen beyond the range this gives 65536; after "rId70000" it gives 70001. The
    // value is stored, so repeated takes keep rising.
    largest_beyond_ = std::max(largest_beyond_ + 1, kCount);
    return largest_beyond_;
  }
  std::uint32_t number = random_16_bits();
  while (contains(number)) number = random_16_bits();
  add(number);
  return number;
}

std::uint32_t random_16_bits() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator() & 0xFFFF;
}

std::string new_relationship_id(std::span<const std::string> used) {
  IdNumbers numbers;
  for (const auto& id : used) numbers.add_text(id, "rId");
  return fmt::format("rId{}", numbers.take());
}

}  // namespace tavrolin::package
