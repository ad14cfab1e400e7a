// Numeric character references past 31 bits, which gumbo would misread.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace tavrolin::html {

// gumbo adds up the digits of a numeric character reference in an int. Past 0x7FFFFFFF
// the value wraps, and the reference becomes some other character, a lone byte, a NUL
// that ends the text, or (at -1, which &#xFFFFFFFF; gives) an "&" that swallows the
// character after the reference. Every value past 0x10FFFF stands for U+FFFD, as gumbo
// decodes it below the wrap. So gumbo parses a copy of the page in which the digits of
// each such reference are replaced by as many digits of a value it decodes to U+FFFD;
// where gumbo keeps the text as written (raw text, CDATA sections, comments, names), the
// serialiser writes the page's digits back. Each spelling gets a value no other reference of the
// page has, so that names gumbo compares stay equal or unequal as they were.
class SourceText {
 public:
  explicit SourceText(std::string_view original);

  // The text for gumbo.
  std::string_view parsed() const { return parsed_; }
  bool replaced_any() const { return !replaced_.empty(); }

  // The page's own bytes where gumbo points into the text it parsed.
  GumboStringPiece original(const GumboStringPiece& piece) const {
    const std::size_t at = offset(piece.data);
    if (!replaced_any() || at > parsed_.size()) return piece;
    return {original_.data() + at, piece.length};
  }

  // Writes the replaced digits back into a text that gumbo copied as it stands (lowered,
  // for a name) from the parsed text at `from`. The "&#" of the text and of the parsed
  // text from there on match one to one, as gumbo's copying changes none. In SVG and
  // MathML one text may join CDATA sections and decoded text, which breaks that match:
  // digits are only written over the replacement, so such a text may keep it.
  void restore(std::string& text, const char* from, bool lowered) const {
    std::size_t at = offset(from);
    if (at > parsed_.size()) return;
    auto next = std::lower_bound(replaced_.begin(), replaced_.end(), at,
                                 [](const Replaced& r, std::size_t position) { return r.at < position; });
    for (std::size_t t = text.find("&#"); t != std::string::npos && next != replaced_.end();
         t = text.find("&#", t + 2), at += 2) {
      at = parsed_.find("&#", at);
      if (at == std::string_view::npos) return;
      while (next != replaced_.end() && next->at < at) ++next;
      if (next == replaced_.end() || next->at != at) continue;
      const std::size_t digits = t + (next->digits - at);
      if (digits > text.size() ||
          std::string_view(text).substr(digits, next->count) != parsed_.substr(next->digits, next->count))
        continue;
      for (std::size_t i = 0; i < next->count; ++i) {
        const char c = original_[next->digits + i];
        text[digits + i] = lowered ? base::text::ascii_lower(c) : c;
      }
    }
  }

 private:
  struct Replaced {
    std::size_t at;  // of the "&#"
    std::size_t digits;
    std::size_t count;
    bool hex;
  };

  std::size_t offset(const char* at) const {
    return reinterpret_cast<std::uintptr_t>(at) - reinterpret_cast<std::uintptr_t>(parsed_.data());
  }

  static bool is_digit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  }

  // The reference's value, or nothing past 0x7FFFFFFF.
  static std::optional<std::uint32_t> value(std::string_view digits, bool hex) {
    std::uint64_t sum = 0;
    for (const char c : digits) {
      const int digit = c <= '9' ? c - '0' : base::text::ascii_lower(c) - 'a' + 10;
      sum = sum * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
      if (sum > 0x7FFFFFFF) return std::nullopt;
    }
    return static_cast<std::uint32_t>(sum);
  }

  std::string_view original_;
  std::string copy_;
  std::string_view parsed_;
  std::vector<Replaced> replaced_;  // in the order of the text
};

}  // namespace tavrolin::html
