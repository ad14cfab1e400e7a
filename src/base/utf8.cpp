/*
 * Checks, measures and encodes UTF-8, and finds or drops the characters XML 1.0 cannot hold.
 * sequence_length is the core check: is_valid calls it after skipping ASCII runs a word at a time.
 * sequence_or_prefix_length also reports how far a bad sequence got, and error_description uses
 * that to tell cut-off text from malformed text. The XML helpers look closely only at bytes below
 * 0x20 and at 0xEF. leave_out_xml_disallowed lists what it finds before removing it, then logs a
 * warning.
 */
#include "base/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/log.hpp"

namespace tavrolin::base::utf8 {

std::size_t sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Narrowing the second byte's range rejects the bad forms. For example, E0 80 80 is an overlong
  // form and fails because 0x80 is below 0xA0; ED A0 80 is a surrogate and fails because 0xA0 is
  // above 0x9F.
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, not as a shorter character.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

std::size_t count_code_points(std::string_view utf8) {
  // Eight bytes looked at in one word.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t continuations = 0;
  std::size_t i = 0;
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, utf8.data() + i, 8);
    // A byte is a continuation byte when bit 7 is set and bit 6 is clear. Shifting the word left
    // by one moves each byte's bit 6 onto its own bit 7, so C3 A9 counts one, for A9 only.
    continuations += static_cast<std::size_t>(std::popcount(word & ~(word << 1) & kHighBits));
  }
  for (; i < utf8.size(); ++i) continuations += (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
  return utf8.size() - continuations;
}

bool is_valid(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII are the common case in XML parts: check 32 bytes at a time.
    while (i + 32 <= text.size()) {
      std::uint64_t words[4];
      std::memcpy(words, text.data() + i, sizeof words);
      // Any byte with its high bit set ends the fast scan, so a multi-byte sequence is checked by
      // sequence_length. The fast scans start again after it.
      if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
      i += 32;
    }
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (word & kHighBits) break;
      i += 8;
    }
    if (i >= text.size()) break;
    const std::size_t length = sequence_length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

long sequence_or_prefix_length(std::string_view s) {
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  int need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if (b == 0xED) {
    need = 2;
    hi = 0x9F;  // no surrogates
  } else if (b >= 0xE1 && b <= 0xEF) {
    need = 2;
  } else if (b == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (b == 0xF4) {
    need = 3;
    hi = 0x8F;  // nothing above U+10FFFF
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else {
    return -1;
  }
  long length = 1;
  for (int k = 0; k < need; ++k, ++length) {
    // The returned negative length counts the lead byte plus the continuation bytes that fitted.
    // For example, E2 82 at the end of the text returns -2, and a stray 0x80 returns -1.
    if (static_cast<std::size_t>(length) >= s.size()) return -length;
    const unsigned char c = s[length];
    if (c < lo || c > hi) return -length;
    // Only the second byte has a narrowed range; every later byte just needs 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  return length;
}

std::string error_description(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const long n = sequence_or_prefix_length(text.substr(i));
    if (n > 0) {
      i += static_cast<std::size_t>(n);
      continue;
    }
    // A prefix that could still begin a sequence and reaches the end is cut off.
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const auto length = static_cast<std::size_t>(-n);
    // A prefix that runs to the end of the text is reported as incomplete; any other prefix is
    // invalid. For example, "ab" E2 82 gives "incomplete ... from index 2", and E2 28 gives
    // "invalid utf-8 sequence of 1 bytes from index 0".
    if (lead >= 0xC2 && lead <= 0xF4 && i + length == text.size())
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(i);
  }
  return {};
}

void append(std::string& out, char32_t code_point) {
  const std::uint32_t cp = code_point;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example, U+00E9: cp >> 6 is 3, giving 0xC3, and cp & 0x3F is 0x29, giving 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Length of the disallowed character at the start of text, else 0.
std::size_t xml_disallowed_at(std::string_view text) {
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  // Tab, line feed and carriage return are the only control characters XML 1.0 allows.
  if (b0 < 0x20) return b0 == '\t' || b0 == '\n' || b0 == '\r' ? 0 : 1;
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
  if (b0 == 0xEF && text.size() >= 3 && static_cast<std::uint8_t>(text[1]) == 0xBF &&
      (static_cast<std::uint8_t>(text[2]) & 0xFE) == 0xBE)
    return 3;
  return 0;
}

bool may_start_disallowed(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return b < 0x20 || b == 0xEF;
}

}  // namespace

bool has_xml_disallowed(std::string_view text) {
  // Eight bytes at a time while none is below 0x20 or is 0xEF, the only bytes that can
  // start such a character; a word that holds one (a tab or a line feed, mostly) is
  // looked at byte by byte, and the words after it again eight at a time.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      // The high bit is set for bytes below 0x20; a borrow can also flag a neighbour. A flagged
      // word is checked again byte by byte, so a spurious flag only costs the slower pass.
      const std::uint64_t below_0x20 = (word - 0x20 * kOnes) & ~word;
      // The XOR turns each 0xEF byte into zero, and the same borrow test then flags the zero
      // bytes.
      const std::uint64_t is_ef = ((word ^ 0xEF * kOnes) - kOnes) & ~(word ^ 0xEF * kOnes);
      if (((below_0x20 | is_ef) & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t end = std::min(i + 8, text.size());
    for (; i < end; ++i)
      if (may_start_disallowed(text[i]) && xml_disallowed_at(text.substr(i))) return true;
  }
  return false;
}

std::string xml_disallowed_list(std::string_view text) {
  std::vector<std::uint32_t> seen;
  for (std::size_t i = 0, length; i < text.size(); i += length) {
    // Stepping by whole sequences, or by one byte when malformed, means a continuation byte is
    // never tested alone.
    length = std::max<std::size_t>(1, sequence_length(text.substr(i)));
    const std::string_view character = text.substr(i, length);
    if (!has_xml_disallowed(character)) continue;
    // Every such character is one byte or three (U+FFFE, U+FFFF).
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(character[k] & 0xFF); };
    const std::uint32_t code_point =
        length == 1 ? byte(0) : (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    if (std::find(seen.begin(), seen.end(), code_point) == seen.end()) seen.push_back(code_point);
  }
  std::string out;
  for (const std::uint32_t code_point : seen) {
    if (!out.empty()) out += ", ";
    char hex[16];
    // Four-digit padding makes 0x1 print as U+0001.
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code_point));
    out += hex;
  }
  return out;
}

bool remove_xml_disallowed(std::string& text) {
  // The write index never passes the read index, so compacting in place overwrites only bytes
  // already read.
  std::size_t out = 0;
  bool removed = false;
  for (std::size_t i = 0; i < text.size();) {
    if (may_start_disallowed(text[i])) {
      if (const std::size_t n = xml_disallowed_at(std::string_view(text).substr(i))) {
        i += n;
        removed = true;
        continue;
      }
    }
    text[out++] = text[i++];
  }
  text.resize(out);
  return removed;
}

bool leave_out_xml_disallowed(std::string& text, std::string_view place, std::string_view target) {
  if (!has_xml_disallowed(text)) return false;
  // The list must be built before removal, which erases the characters it names.
  const std::string listed = xml_disallowed_list(text);
  remove_xml_disallowed(text);
  LOG_WARN(target, "Left out characters XML cannot hold from {}: {}", log::escape_controls(place), listed);
  return true;
}

}  // namespace tavrolin::base::utf8
