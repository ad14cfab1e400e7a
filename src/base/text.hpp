// Small byte-string helpers shared by the part edits, the fill-in operations and the handlers.
#pragma once

#include <string>
#include <string_view>

namespace tavrolin::base::text {

// text with every occurrence of from replaced, left to right and without rescanning what
// was put in, into out (cleared first). An empty from replaces nothing.
inline void replace_all_into(std::string_view text, std::string_view from, std::string_view to,
                             std::string& out) {
  out.clear();
  std::size_t done = 0;
  if (!from.empty()) {
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
      out.append(text.substr(done, at - done));
      out.append(to);
      done = at + from.size();
    }
  }
  out.append(text.substr(done));
}

inline std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  replace_all_into(text, from, to, out);
  return out;
}

// The blanks of XML and of CSS: SPACE, TAB, CR and LF.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only A-Z change: the other bytes, UTF-8 sequences included, stay as they are.
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

inline std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace tavrolin::base::text
