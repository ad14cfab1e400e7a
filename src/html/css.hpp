// The program's own model of a parsed stylesheet, and the grammar that builds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "html/dom.hpp"
#include "platform/url.hpp"

namespace tavrolin::html {

constexpr bool css_tag_char(unsigned char c) { return alnum_char(c) || c == '>'; }
constexpr bool css_letter_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Bytes a declaration value may hold: letters, digits, blanks and # ( ) - . , " '
constexpr bool css_value_char(unsigned char c) {
  return alnum_char(c) || blank_char(c) || c == '#' || c == '(' || c == ')' || c == '-' ||
         c == '.' || c == ',' || c == '"' || c == '\'';
}

struct CssValue {
  enum class Kind : std::uint8_t { Keyword, Function, Str };
  Kind kind = Kind::Keyword;
  std::string text;             // Keyword and Str: the text; Function: its name
  std::vector<CssValue> args;   // Function only

  static CssValue keyword(std::string text) { return {Kind::Keyword, std::move(text), {}}; }
  static CssValue str(std::string text) { return {Kind::Str, std::move(text), {}}; }
  static CssValue function(std::string name, std::vector<CssValue> args) {
    return {Kind::Function, std::move(name), std::move(args)};
  }
  // The text of a Keyword; nullptr for the other variants.
  const std::string* keyword_text() const { return kind == Kind::Keyword ? &text : nullptr; }
  bool operator==(const CssValue&) const = default;
};

struct Declaration {
  std::string name;
  CssValue value;  // always a Keyword from the grammar
};

struct SimpleSelector {
  std::optional<std::string> tag;      // "*" or a run of css_tag_char bytes
  std::optional<std::string> id;       // without "#"
  std::vector<std::string> classes;    // without "."; at most one from the grammar
  std::vector<std::string> pseudo_class;  // names without ":" or argument; at most one
  bool operator==(const SimpleSelector&) const = default;
};

enum class Combinator : std::uint8_t { Descendant, Child };

struct CombinedSelector;

// Simple, or Combined: chains nest to the right and a Combined's left is always Simple.
struct Selector {
  std::variant<SimpleSelector, std::unique_ptr<CombinedSelector>> value;

  Selector() = default;
  Selector(SimpleSelector simple) : value(std::move(simple)) {}
  Selector(Selector&&) noexcept = default;
  Selector& operator=(Selector&&) noexcept = default;
  // Releases long chains without recursion.
  ~Selector();

  const SimpleSelector* simple() const { return std::get_if<SimpleSelector>(&value); }
  const CombinedSelector* combined() const;
};

struct CombinedSelector {
  Selector left;   // always Simple
  Selector right;  // the rest of the chain
  Combinator combinator = Combinator::Descendant;
};

inline const CombinedSelector* Selector::combined() const {
  const auto* p = std::get_if<std::unique_ptr<CombinedSelector>>(&value);
  return p ? p->get() : nullptr;
}

struct StyleRule {
  std::vector<Selector> selectors;
  std::vector<Declaration> declarations;
};

struct CssRule;

struct AtRule {
  std::string name;
  std::optional<CssValue> value;  // only the url form: Function "url" with one Str
  std::vector<CssRule> rules;     // empty, or the one style rule of a generic at-rule
};

struct CssRule {
  std::variant<StyleRule, AtRule> value;
  const StyleRule* style() const { return std::get_if<StyleRule>(&value); }
  const AtRule* at() const { return std::get_if<AtRule>(&value); }
};

struct Stylesheet {
  std::vector<CssRule> rules;
  const platform::Url* base_url = &local_base_url();
};

// The grammar's stylesheet rule over a whole text; parse_stylesheet (net.hpp) is the
// entry point the rest of the program uses.
Stylesheet css_stylesheet(std::string_view text);

}  // namespace tavrolin::html
