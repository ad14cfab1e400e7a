/*
 * Builds the text gumbo parses: each numeric reference whose digits add up past 0x7FFFFFFF gets
 * its digits overwritten in a copy, with each distinct spelling given a value from 0x110000 up
 * that no other reference in the page spells out.
 */
#include "html/sanitize/references.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace tavrolin::html {

SourceText::SourceText(std::string_view original) : original_(original), parsed_(original) {
  std::unordered_set<std::uint32_t> taken;  // values past 0x10FFFF the page spells out
  for (std::size_t at = original.find("&#"); at != std::string_view::npos; at = original.find("&#", at + 2)) {
    std::size_t end = at + 2;
    const bool hex = end < original.size() && (original[end] == 'x' || original[end] == 'X');
    // digits is where the digits begin: for "&#x1F;" at 0, it is 3.
    const std::size_t digits = end += hex;
    while (end < original.size() && is_digit(original[end], hex)) ++end;
    // Without digits, "&#" is not a reference.
    if (end == digits) continue;
    if (const auto v = value(original.substr(digits, end - digits), hex)) {
      if (*v > 0x10FFFF) taken.insert(*v);
      continue;
    }
    replaced_.push_back({at, digits, end - digits, hex});
  }
  if (replaced_.empty()) return;

  copy_.assign(original);
  std::unordered_map<std::string, std::uint32_t> values;  // by spelling, as a name lowers it
  std::uint32_t next = 0x110000;
  for (const Replaced& r : replaced_) {
    // The spelling runs from "&#" through the last digit, lowered so "X" and "x" spellings share
    // one value.
    std::string spelling = base::text::ascii_lower(std::string(original.substr(r.at, r.digits + r.count - r.at)));
    const auto [it, fresh] = values.try_emplace(std::move(spelling), 0);
    if (fresh) {
      while (taken.contains(next)) ++next;
      it->second = next++;
    }
    // Zero-padded to the same count, so each offset in the copy matches the original.
    const std::string digits =
        r.hex ? fmt::format("{:0{}x}", it->second, r.count) : fmt::format("{:0{}}", it->second, r.count);
    copy_.replace(r.digits, r.count, digits);
  }
  // Without replacements, parsed_ keeps viewing the original.
  parsed_ = copy_;
}

}  // namespace tavrolin::html
