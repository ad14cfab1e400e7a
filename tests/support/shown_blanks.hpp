// Blanks shown as escapes, so that a line feed in a text is visible in one row of a
// test's output.
#pragma once

#include <string>
#include <string_view>

inline std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}
