#include "html/css.hpp"

#include <iterator>
#include <utility>

namespace tavrolin::html {

Selector::~Selector() {
  auto* chain = std::get_if<std::unique_ptr<CombinedSelector>>(&value);
  if (!chain || !*chain) return;
  std::unique_ptr<CombinedSelector> next = std::move(*chain);
  while (next) {
    auto* right = std::get_if<std::unique_ptr<CombinedSelector>>(&next->right.value);
    std::unique_ptr<CombinedSelector> after = right ? std::move(*right) : nullptr;
    next = std::move(after);
  }
}

namespace {

// The grammar's rules over one text. A rule takes the position to read from and, when it
// matches, moves that position past what it read; a rule that fails leaves it alone.
//
// Selector chains and pseudo-class arguments are read in loops, not by recursion, and
// each simple selector is read once: what the rules accept and yield stays the same.
class CssGrammar {
 public:
  explicit CssGrammar(std::string_view text) : text_(text) {}

  // Style rules, url at-rules and generic at-rules, in this order of trial, until none
  // of them matches; the rest of the text is dropped.
  Stylesheet stylesheet() {
    Stylesheet sheet;
    std::size_t at = 0;
    for (;;) {
      if (auto rule = style_rule(at)) {
        sheet.rules.push_back(CssRule{std::move(*rule)});
      } else if (auto at_rule = any_at_rule(at)) {
        sheet.rules.push_back(CssRule{std::move(*at_rule)});
      } else {
        return sheet;
      }
    }
  }

 private:
  bool byte_is(std::size_t at, char c) const { return at < text_.size() && text_[at] == c; }
  std::size_t blanks(std::size_t at) const {
    while (at < text_.size() && blank_char(static_cast<unsigned char>(text_[at]))) ++at;
    return at;
  }
  template <class Class>
  std::size_t run(std::size_t at, Class in_class) const {
    while (at < text_.size() && in_class(static_cast<unsigned char>(text_[at]))) ++at;
    return at;
  }
  std::string span(std::size_t from, std::size_t to) const {
    return std::string(text_.substr(from, to - from));
  }

  // Blanks, the byte, blanks.
  bool symbol(std::size_t& at, char c) const {
    const std::size_t p = blanks(at);
    if (!byte_is(p, c)) return false;
    at = blanks(p + 1);
    return true;
  }

  // Blanks, an optional "-", a letter, then letters, digits and "-".
  std::optional<std::string> identifier(std::size_t& at) const {
    const std::size_t from = blanks(at);
    std::size_t p = from;
    if (byte_is(p, '-')) ++p;
    if (p >= text_.size() || !css_letter_char(static_cast<unsigned char>(text_[p]))) return std::nullopt;
    p = run(p + 1, [](unsigned char c) { return alnum_char(c) || c == '-'; });
    at = p;
    return span(from, p);
  }

  // Blanks, then one or more value bytes: blanks inside and at the end belong to it.
  std::optional<CssValue> value(std::size_t& at) const {
    const std::size_t from = blanks(at);
    const std::size_t to = run(from, css_value_char);
    if (to == from) return std::nullopt;
    at = to;
    return CssValue::keyword(span(from, to));
  }

  // Tag, id, class and pseudo-class name of one simple selector, each optional, in this
  // order; `end` is where the last present part ends.
  struct Parts {
    SimpleSelector selector;
    bool present = false;
    bool pseudo = false;
    std::size_t end = 0;
  };

  Parts parts(std::size_t at) const {
    Parts result;
    SimpleSelector& s = result.selector;
    std::size_t p = at;
    if (byte_is(p, '*')) {
      s.tag = "*";
      ++p;
    } else if (const std::size_t to = run(p, css_tag_char); to > p) {
      s.tag = span(p, to);
      p = to;
    }
    if (byte_is(p, '#')) {
      if (const std::size_t to = run(p + 1, alnum_char); to > p + 1) {
        s.id = span(p + 1, to);
        p = to;
      }
    }
    if (byte_is(p, '.')) {
      if (const std::size_t to = run(p + 1, name_char); to > p + 1) {
        s.classes.push_back(span(p + 1, to));
        p = to;
      }
    }
    if (byte_is(p, ':')) {
      if (const std::size_t to = run(p + 1, name_char); to > p + 1) {
        s.pseudo_class.push_back(span(p + 1, to));
        result.pseudo = true;
        p = to;
      }
    }
    result.present = p > at;
    result.end = p;
    return result;
  }

  // A pseudo-class may take an argument, "(", a simple selector, ")", which is read and
  // dropped. Arguments nest only through that one selector: walk down the "(" levels,
  // then every level needs its ")" from the innermost outwards. A level whose argument
  // fails ends before its "(", and every level around it then misses its ")" too, so the
  // outermost selector either takes all the levels or none.
  std::optional<SimpleSelector> simple_selector(std::size_t& at) const {
    Parts outer = parts(at);
    if (!outer.present) return std::nullopt;
    at = outer.end;
    if (!outer.pseudo || !byte_is(outer.end, '(')) return std::move(outer.selector);
    std::size_t levels = 1;
    std::size_t p = outer.end + 1;
    for (;;) {
      const Parts inner = parts(p);
      if (!inner.present) return std::move(outer.selector);
      if (inner.pseudo && byte_is(inner.end, '(')) {
        ++levels;
        p = inner.end + 1;
        continue;
      }
      p = inner.end;
      break;
    }
    if (text_.size() - p < levels) return std::move(outer.selector);
    for (std::size_t i = 0; i < levels; ++i)
      if (text_[p + i] != ')') return std::move(outer.selector);
    at = p + levels;
    return std::move(outer.selector);
  }

  // Blanks, then a simple selector followed by a chain, then blanks. After each simple
  // selector the chain goes on with one or more blanks, ">", one or more blanks and a
  // simple selector (Child), else one or more blanks and a simple selector (Descendant).
  // A ">" is a tag byte, so a lone ">" after blanks is then a tag. Chains nest to the
  // right.
  std::optional<Selector> selector(std::size_t& at) {
    std::size_t p = blanks(at);
    auto first = simple_selector(p);
    if (!first) return std::nullopt;
    simples_.clear();
    combinators_.clear();
    for (;;) {
      const std::size_t after_blanks = blanks(p);
      if (after_blanks == p) break;
      std::optional<SimpleSelector> next;
      Combinator combinator = Combinator::Child;
      std::size_t q = blanks(after_blanks + 1);
      if (byte_is(after_blanks, '>') && q > after_blanks + 1) next = simple_selector(q);
      if (!next) {
        q = after_blanks;
        next = simple_selector(q);
        combinator = Combinator::Descendant;
      }
      if (!next) break;
      simples_.push_back(std::move(*next));
      combinators_.push_back(combinator);
      p = q;
    }
    at = blanks(p);
    if (simples_.empty()) return Selector(std::move(*first));

    Selector chain(std::move(simples_.back()));
    for (std::size_t i = combinators_.size(); i-- > 0;) {
      auto combined = std::make_unique<CombinedSelector>();
      combined->left = Selector(i > 0 ? std::move(simples_[i - 1]) : std::move(*first));
      combined->right = std::move(chain);
      combined->combinator = combinators_[i];
      chain.value = std::move(combined);
    }
    return chain;
  }

  // Blanks, a name, blanks, ":", blanks, a value, blanks, ";", blanks.
  std::optional<Declaration> declaration(std::size_t& at) const {
    std::size_t p = at;
    auto name = identifier(p);
    if (!name) return std::nullopt;
    p = blanks(p);
    if (!byte_is(p, ':')) return std::nullopt;
    p = blanks(p + 1);
    auto val = value(p);
    if (!val) return std::nullopt;
    p = blanks(p);
    if (!byte_is(p, ';')) return std::nullopt;
    at = blanks(p + 1);
    return Declaration{std::move(*name), std::move(*val)};
  }

  // A comma list of selectors, "{", declarations, "}". A "," that no selector follows
  // is left unread.
  std::optional<StyleRule> style_rule(std::size_t& at) {
    selectors_.clear();
    declarations_.clear();
    std::size_t p = at;
    if (auto first = selector(p)) {
      selectors_.push_back(std::move(*first));
      while (byte_is(p, ',')) {
        std::size_t q = p + 1;
        auto next = selector(q);
        if (!next) break;
        selectors_.push_back(std::move(*next));
        p = q;
      }
    }
    if (!symbol(p, '{')) return std::nullopt;
    while (auto d = declaration(p)) declarations_.push_back(std::move(*d));
    if (!symbol(p, '}')) return std::nullopt;
    at = p;
    StyleRule rule;
    rule.selectors.reserve(selectors_.size());
    std::move(selectors_.begin(), selectors_.end(), std::back_inserter(rule.selectors));
    rule.declarations.reserve(declarations_.size());
    std::move(declarations_.begin(), declarations_.end(), std::back_inserter(rule.declarations));
    return rule;
  }

  // Both at-rule forms begin with blanks, "@", a name and blanks. The url form goes on
  // with "url(", one or more bytes other than ")" and ">", ")" and ";"; the generic form
  // with an optional value (dropped), blanks, an optional style rule, blanks and an
  // optional ";".
  std::optional<AtRule> any_at_rule(std::size_t& at) {
    std::size_t p = blanks(at);
    if (!byte_is(p, '@')) return std::nullopt;
    ++p;
    auto name = identifier(p);
    if (!name) return std::nullopt;
    p = blanks(p);
    AtRule rule;
    rule.name = std::move(*name);
    if (auto argument = url_argument(p)) {
      rule.value = CssValue::function("url", {CssValue::str(std::move(*argument))});
      at = p;
      return rule;
    }
    value(p);
    p = blanks(p);
    if (auto inner = style_rule(p)) rule.rules.push_back(CssRule{std::move(*inner)});
    p = blanks(p);
    if (byte_is(p, ';')) ++p;
    at = p;
    return rule;
  }

  std::optional<std::string> url_argument(std::size_t& at) {
    if (text_.substr(at, 4) != "url(") return std::nullopt;
    const std::size_t from = at + 4;
    const std::size_t to = std::min(close_of_url(from), text_.size());
    if (to == from || !byte_is(to, ')') || !byte_is(to + 1, ';')) return std::nullopt;
    at = to + 2;
    return span(from, to);
  }

  // The next ")" or ">" at or after `at`. The last answer is kept: a run of "url(" forms
  // that never close would otherwise each scan to the end of the text.
  std::size_t close_of_url(std::size_t at) {
    if (!(memo_valid_ && memo_from_ <= at && at <= memo_found_)) {
      memo_valid_ = true;
      memo_from_ = at;
      memo_found_ = text_.find_first_of(")>", at);
    }
    return memo_found_;
  }

  std::string_view text_;
  // Reused between rules so a rule's lists are allocated once, at their final size. No
  // rule that fills them runs inside another.
  std::vector<SimpleSelector> simples_;  // a chain's simple selectors after the first
  std::vector<Combinator> combinators_;
  std::vector<Selector> selectors_;
  std::vector<Declaration> declarations_;
  bool memo_valid_ = false;
  std::size_t memo_from_ = 0;
  std::size_t memo_found_ = 0;
};

}  // namespace

Stylesheet css_stylesheet(std::string_view text) { return CssGrammar(text).stylesheet(); }

}  // namespace tavrolin::html
