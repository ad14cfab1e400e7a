#include "html/css.hpp"

#include <array>
#include <utility>

namespace tavrolin::html {

void CssText::assign_new(std::string_view text) {
  if (text.size() <= kInline) {
    std::memcpy(bytes_.data(), text.data(), text.size());
    set_inline_size(text.size());
    return;
  }
  char* p = new char[kSizeBytes + text.size()];
  const std::size_t size = text.size();
  std::memcpy(p, &size, kSizeBytes);
  std::memcpy(p + kSizeBytes, text.data(), size);
  std::memcpy(bytes_.data(), &p, sizeof p);
  bytes_[kInline] = static_cast<char>(kHeap);
}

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

// A byte class as a table: the value scan tests every byte of a declaration.
struct ByteClass {
  std::array<bool, 256> in{};
  constexpr explicit ByteClass(bool (*accepts)(unsigned char)) {
    for (unsigned c = 0; c < 256; ++c) in[c] = accepts(static_cast<unsigned char>(c));
  }
  bool operator()(unsigned char c) const { return in[c]; }
};

constexpr ByteClass kBlank(blank_char);
constexpr ByteClass kAlnum(alnum_char);
constexpr ByteClass kName(name_char);
constexpr ByteClass kTag(css_tag_char);
constexpr ByteClass kLetter(css_letter_char);
constexpr ByteClass kIdentifierTail([](unsigned char c) { return alnum_char(c) || c == '-'; });
constexpr ByteClass kValue(css_value_char);

// The grammar's rules over one text. A rule takes the position to read from and, when it
// matches, moves that position past what it read; a rule that fails leaves it alone.
//
// Selector chains and pseudo-class arguments are read in loops, not by recursion, and
// each simple selector is read once: what the rules accept and yield stays the same.
// The rules yield views of the text; a style rule builds its model once it has matched.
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
        sheet.rules.push_back(CssRule{std::make_unique<AtRule>(std::move(*at_rule))});
      } else {
        // Not shrunk to fit: that would copy every rule once more while the whole model is
        // held, to give back room that is never written.
        return sheet;
      }
    }
  }

 private:
  // The parts of one simple selector; an empty view is an absent part, since every part
  // that is present holds at least one byte.
  struct SimpleParts {
    std::string_view tag, id, class_name, pseudo_class;
  };

  // One selector of a rule's list: `links` combinators join its simple selectors, which
  // stand in order in `simples_` from `first`.
  struct SelectorSpan {
    std::size_t first = 0;
    std::size_t links = 0;
  };

  bool byte_is(std::size_t at, char c) const { return at < text_.size() && text_[at] == c; }
  std::size_t blanks(std::size_t at) const { return run(at, kBlank); }
  std::size_t run(std::size_t at, const ByteClass& in_class) const {
    while (at < text_.size() && in_class(static_cast<unsigned char>(text_[at]))) ++at;
    return at;
  }
  std::string_view span(std::size_t from, std::size_t to) const {
    return text_.substr(from, to - from);
  }

  // Blanks, the byte, blanks.
  bool symbol(std::size_t& at, char c) const {
    const std::size_t p = blanks(at);
    if (!byte_is(p, c)) return false;
    at = blanks(p + 1);
    return true;
  }

  // Blanks, an optional "-", a letter, then letters, digits and "-".
  std::optional<std::string_view> identifier(std::size_t& at) const {
    const std::size_t from = blanks(at);
    std::size_t p = from;
    if (byte_is(p, '-')) ++p;
    if (p >= text_.size() || !kLetter(static_cast<unsigned char>(text_[p]))) return std::nullopt;
    p = run(p + 1, kIdentifierTail);
    at = p;
    return span(from, p);
  }

  // Blanks, then one or more value bytes: blanks inside and at the end belong to it.
  std::optional<std::string_view> value(std::size_t& at) const {
    const std::size_t from = blanks(at);
    const std::size_t to = run(from, kValue);
    if (to == from) return std::nullopt;
    at = to;
    return span(from, to);
  }

  // Tag, id, class and pseudo-class name, each optional, in this order; nothing when all
  // are absent.
  std::optional<SimpleParts> parts(std::size_t& at) const {
    SimpleParts result;
    std::size_t p = at;
    if (byte_is(p, '*')) {
      result.tag = span(p, p + 1);
      ++p;
    } else if (const std::size_t to = run(p, kTag); to > p) {
      result.tag = span(p, to);
      p = to;
    }
    if (byte_is(p, '#')) {
      if (const std::size_t to = run(p + 1, kAlnum); to > p + 1) {
        result.id = span(p + 1, to);
        p = to;
      }
    }
    if (byte_is(p, '.')) {
      if (const std::size_t to = run(p + 1, kName); to > p + 1) {
        result.class_name = span(p + 1, to);
        p = to;
      }
    }
    if (byte_is(p, ':')) {
      if (const std::size_t to = run(p + 1, kName); to > p + 1) {
        result.pseudo_class = span(p + 1, to);
        p = to;
      }
    }
    if (p == at) return std::nullopt;
    at = p;
    return result;
  }

  // A pseudo-class may take an argument, "(", a simple selector, ")", which is read and
  // dropped. Arguments nest only through that one selector: walk down the "(" levels,
  // then every level needs its ")" from the innermost outwards. A level whose argument
  // fails ends before its "(", and every level around it then misses its ")" too, so the
  // outermost selector either takes all the levels or none.
  std::optional<SimpleParts> simple_selector(std::size_t& at) const {
    std::size_t p = at;
    const auto outer = parts(p);
    if (!outer) return std::nullopt;
    at = p;
    if (outer->pseudo_class.empty() || !byte_is(p, '(')) return outer;
    std::size_t levels = 0;
    for (;;) {
      ++levels;
      ++p;
      const auto inner = parts(p);
      if (!inner) return outer;
      if (inner->pseudo_class.empty() || !byte_is(p, '(')) break;
    }
    if (text_.size() - p < levels) return outer;
    for (std::size_t i = 0; i < levels; ++i)
      if (text_[p + i] != ')') return outer;
    at = p + levels;
    return outer;
  }

  // Blanks, then a simple selector followed by a chain, then blanks. After each simple
  // selector the chain goes on with one or more blanks, ">", one or more blanks and a
  // simple selector (Child), else one or more blanks and a simple selector (Descendant).
  // A ">" is a tag byte, so a lone ">" after blanks is then a tag. The simple selectors
  // and combinators go to the end of `simples_` and `combinators_`.
  std::optional<SelectorSpan> selector(std::size_t& at) {
    std::size_t p = blanks(at);
    const auto first = simple_selector(p);
    if (!first) return std::nullopt;
    const SelectorSpan result{simples_.size(), 0};
    simples_.push_back(*first);
    std::size_t links = 0;
    for (;; ++links) {
      const std::size_t after_blanks = blanks(p);
      if (after_blanks == p) break;
      std::optional<SimpleParts> next;
      Combinator combinator = Combinator::Child;
      std::size_t q = blanks(after_blanks + 1);
      if (byte_is(after_blanks, '>') && q > after_blanks + 1) next = simple_selector(q);
      if (!next) {
        q = after_blanks;
        next = simple_selector(q);
        combinator = Combinator::Descendant;
      }
      if (!next) break;
      simples_.push_back(*next);
      combinators_.push_back(combinator);
      p = q;
    }
    at = blanks(p);
    return SelectorSpan{result.first, links};
  }

  // Blanks, a name, blanks, ":", blanks, a value, blanks, ";", blanks.
  std::optional<std::pair<std::string_view, std::string_view>> declaration(std::size_t& at) const {
    std::size_t p = at;
    const auto name = identifier(p);
    if (!name) return std::nullopt;
    p = blanks(p);
    if (!byte_is(p, ':')) return std::nullopt;
    p = blanks(p + 1);
    const auto text = value(p);
    if (!text) return std::nullopt;
    p = blanks(p);
    if (!byte_is(p, ';')) return std::nullopt;
    at = blanks(p + 1);
    return std::pair{*name, *text};
  }

  // A comma list of selectors, "{", declarations, "}". A "," that no selector follows
  // is left unread.
  std::optional<StyleRule> style_rule(std::size_t& at) {
    selectors_.clear();
    simples_.clear();
    combinators_.clear();
    declarations_.clear();
    std::size_t p = at;
    if (auto first = selector(p)) {
      selectors_.push_back(*first);
      while (byte_is(p, ',')) {
        std::size_t q = p + 1;
        const auto next = selector(q);
        if (!next) break;
        selectors_.push_back(*next);
        p = q;
      }
    }
    if (!symbol(p, '{')) return std::nullopt;
    while (const auto d = declaration(p)) declarations_.push_back(*d);
    if (!symbol(p, '}')) return std::nullopt;
    at = p;
    return built_style_rule();
  }

  static SimpleSelector built_simple(const SimpleParts& parts) {
    SimpleSelector simple;
    if (!parts.tag.empty()) simple.tag.emplace(parts.tag);
    if (!parts.id.empty()) simple.id.emplace(parts.id);
    if (!parts.class_name.empty()) simple.classes.emplace_back(parts.class_name);
    if (!parts.pseudo_class.empty()) simple.pseudo_class.emplace_back(parts.pseudo_class);
    return simple;
  }

  // The model of the rule just read; chains nest to the right.
  StyleRule built_style_rule() const {
    StyleRule rule;
    rule.selectors.reserve(selectors_.size());
    std::size_t combinator = 0;
    for (const SelectorSpan& span : selectors_) {
      const std::size_t last = span.first + span.links;
      Selector& chain = rule.selectors.emplace_back(built_simple(simples_[last]));
      for (std::size_t i = last; i-- > span.first;) {
        auto combined = std::make_unique<CombinedSelector>();
        combined->left = Selector(built_simple(simples_[i]));
        combined->right = std::move(chain);
        combined->combinator = combinators_[combinator + (i - span.first)];
        chain.value = std::move(combined);
      }
      combinator += span.links;
    }
    rule.declarations.reserve(declarations_.size());
    for (const auto& [name, text] : declarations_)
      rule.declarations.emplace_back(Declaration{name, CssValue::keyword(std::string(text))});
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
    const auto name = identifier(p);
    if (!name) return std::nullopt;
    p = blanks(p);
    AtRule rule;
    rule.name = *name;
    if (const auto argument = url_argument(p)) {
      rule.value = CssValue::function("url", {CssValue::str(*argument)});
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

  std::optional<std::string_view> url_argument(std::size_t& at) {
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
  // What the style rule being read has so far; reused from rule to rule. No rule that
  // fills them runs inside another.
  std::vector<SelectorSpan> selectors_;
  std::vector<SimpleParts> simples_;
  std::vector<Combinator> combinators_;  // in selector order, each selector's in chain order
  std::vector<std::pair<std::string_view, std::string_view>> declarations_;
  bool memo_valid_ = false;
  std::size_t memo_from_ = 0;
  std::size_t memo_found_ = 0;
};

}  // namespace

Stylesheet css_stylesheet(std::string_view text) { return CssGrammar(text).stylesheet(); }

}  // namespace tavrolin::html
