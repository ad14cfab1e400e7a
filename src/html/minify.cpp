#include "html/minify.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/text.hpp"

namespace tavrolin::html {
namespace {

using std::size_t;
constexpr size_t npos = std::string_view::npos;

enum ByteClass : std::uint8_t {
  kControl = 1,    // deleted everywhere, raw content included
  kSpace = 2,      // TAB, LF, SPACE
  kTextEnd = 4,    // ends a run of text: whitespace and "<"
  kNameEnd = 8,    // ends a tag or attribute name: whitespace, "/", ">"
  kCssPunct = 16,  // , > ( ) { } [ ] : ; / + = * | ~ $ ^
  kCssWordEnd = 32,
  kScriptName = 64,  // letters, digits, "_", "$", "\" and every byte from 0x80 up
};

constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> c{};
  for (int b = 0; b < 0x20; ++b)
    if (b != '\t' && b != '\n') c[b] |= kControl;
  c[0x7F] |= kControl;
  for (unsigned char b : {'\t', '\n', ' '}) c[b] |= kSpace | kTextEnd | kNameEnd | kCssWordEnd;
  c['<'] |= kTextEnd;
  c['/'] |= kNameEnd;
  c['>'] |= kNameEnd;
  for (unsigned char b : std::string_view(",>(){}[]:;/+=*|~$^")) c[b] |= kCssPunct | kCssWordEnd;
  c['"'] |= kCssWordEnd;
  c['\''] |= kCssWordEnd;
  for (int b = 0; b < 256; ++b)
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
        b == '$' || b == '\\' || b >= 0x80)
      c[b] |= kScriptName;
  return c;
}
constexpr std::array<std::uint8_t, 256> kByteClass = make_byte_classes();

bool is(char byte, std::uint8_t cls) { return kByteClass[static_cast<unsigned char>(byte)] & cls; }
bool is_space(char byte) { return is(byte, kSpace); }
bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

bool iequals(std::string_view a, std::string_view b) { return base::text::equal_ignoring_ascii_case(a, b); }

template <size_t N>
bool iequals_any(std::string_view a, const std::array<std::string_view, N>& lower) {
  return std::any_of(lower.begin(), lower.end(), [&](std::string_view b) { return iequals(a, b); });
}

// Content types whose element content is minified. Anything else (templates, JSON, other
// languages) is copied as written, since it may not be CSS or a script at all. Empty and
// absent types are minified as well; the value is compared trimmed and in any letter case.
constexpr std::array<std::string_view, 1> kMinifiedStyleTypes = {"text/css"};
constexpr std::array<std::string_view, 17> kMinifiedScriptTypes = {
    "module",
    "application/ecmascript",
    "application/javascript",
    "application/x-ecmascript",
    "application/x-javascript",
    "text/ecmascript",
    "text/javascript",
    "text/javascript1.0",
    "text/javascript1.1",
    "text/javascript1.2",
    "text/javascript1.3",
    "text/javascript1.4",
    "text/javascript1.5",
    "text/jscript",
    "text/livescript",
    "text/x-ecmascript",
    "text/x-javascript",
};

// After these keywords a "/" starts a regular expression; after any other name it divides.
constexpr std::array<std::string_view, 14> kKeywordsBeforeExpression = {
    "await", "case", "delete", "do",     "else",   "in",   "instanceof",
    "new",   "of",   "return", "throw", "typeof", "void", "yield",
};

// Control bytes go from raw content too, so they go before anything reads the text. The
// sanitiser's output seldom holds any, and then nothing is copied.
std::string_view without_control_bytes(std::string_view text, std::string& storage) {
  size_t first = 0;
  while (first < text.size() && !is(text[first], kControl)) ++first;
  if (first == text.size()) return text;
  storage.reserve(text.size());
  storage.append(text.substr(0, first));
  for (size_t i = first; i < text.size(); ++i)
    if (!is(text[i], kControl)) storage += text[i];
  return storage;
}

// CSS quoted string from its opening quote; ends after the closing quote, or before an
// unescaped line feed or at the end when it is not closed.
size_t css_string_end(std::string_view s, size_t start) {
  const char quote = s[start];
  size_t j = start + 1;
  while (j < s.size()) {
    const char c = s[j];
    if (c == quote) return j + 1;
    if (c == '\n') return j;
    j += c == '\\' ? 2 : 1;
  }
  return s.size();
}

bool odd_backslashes_before(std::string_view s, size_t pos) {
  size_t backslashes = 0;
  while (backslashes < pos && s[pos - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// True when the byte at pos is taken by a "\" before it, as the word reader takes it.
bool css_escaped(std::string_view s, size_t pos) {
  return !is_space(s[pos]) && odd_backslashes_before(s, pos);
}

// Where the unquoted url whose "(" is at paren ends (its ")" or the end of the text), or
// npos when that "(" follows no word "url" or the url is quoted or empty. Inside it "/*",
// quotes, braces and brackets are plain bytes.
size_t unquoted_url_end(std::string_view s, size_t paren) {
  if (paren < 3 || !iequals(s.substr(paren - 3, 3), "url")) return npos;
  if (paren > 3 && (!is(s[paren - 4], kCssWordEnd) || css_escaped(s, paren - 4))) return npos;
  size_t k = paren + 1;
  while (k < s.size() && is_space(s[k])) ++k;
  if (k == s.size() || s[k] == '"' || s[k] == '\'' || s[k] == ')') return npos;
  while (k < s.size() && s[k] != ')') k += s[k] == '\\' && k + 1 < s.size() ? 2 : 1;
  return k;
}

class CssMinifier {
 public:
  CssMinifier(std::string_view css, std::string& out) : s_(css), out_(out) {}

  bool run() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (is_space(c)) {
        gap_ = true;
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        comment();
      } else if (c == '"' || c == '\'') {
        const size_t end = css_string_end(s_, i_);
        separate(Next::String, c);
        out_.append(s_.substr(i_, end - i_));
        last_ = Last::String;
        i_ = end;
      } else if (is(c, kCssPunct)) {
        if (!punctuation(c)) return false;
      } else {
        word();
      }
    }
    return true;
  }

 private:
  // What was written last, as far as the blank before the next token depends on it.
  // Spaced: an at-rule name with its SPACE, or a kept comment with its LF.
  enum class Last { Nothing, Word, String, CloseParen, CloseBracket, Star, Punct, Spaced };
  enum class Next { Word, String, Punct };

  void comment() {
    const size_t close = s_.find("*/", i_ + 2);
    const size_t text = i_ + 3;
    if (close != npos && close >= text && (s_[i_ + 2] == '!' || s_[i_ + 2] == '*')) {
      separate(Next::Punct, '/');
      out_ += "/*!";
      out_.append(s_.substr(text, close - text));
      out_ += "*/\n";
      last_ = Last::Spaced;
    } else {
      // Neither a token nor a blank: the blanks around it make one run.
      cut_ = true;
    }
    i_ = close == npos ? s_.size() : close + 2;
  }

  bool punctuation(char c) {
    const bool function_call = last_ == Last::Word && !gap_ && !cut_;
    const std::string_view function = last_word_;
    separate(Next::Punct, c);
    out_ += c;
    ++i_;
    last_ = Last::Punct;
    switch (c) {
      case '{':
        ++braces_;
        break;
      case '}':
        if (braces_ == 0) return false;
        --braces_;
        break;
      case '[':
        if (in_brackets_) return false;
        in_brackets_ = true;
        break;
      case ']':
        if (!in_brackets_) return false;
        in_brackets_ = false;
        last_ = Last::CloseBracket;
        break;
      case '*':
        last_ = Last::Star;
        break;
      case '(':
        ++parens_;
        if (function_call && calc_parens_ == 0 && is_calc(function)) calc_parens_ = parens_;
        unquoted_url();
        break;
      case ')':
        if (parens_ > 0) {
          if (calc_parens_ == parens_) calc_parens_ = 0;
          --parens_;
        }
        last_ = Last::CloseParen;
        break;
      default:
        break;
    }
    return true;
  }

  void word() {
    size_t j = i_;
    while (j < s_.size() && !is(s_[j], kCssWordEnd)) {
      // An escaped byte belongs to the word, whatever it is.
      j += s_[j] == '\\' && j + 1 < s_.size() && !is_space(s_[j + 1]) ? 2 : 1;
    }
    const std::string_view word = s_.substr(i_, j - i_);
    separate(Next::Word, word[0]);
    out_.append(word);
    i_ = j;
    if (word.size() >= 2 && word[0] == '@') {
      out_ += ' ';
      last_ = Last::Spaced;
    } else {
      last_ = Last::Word;
      last_word_ = word;
    }
  }

  // Copies an unquoted url after its "(" as one token, without its trailing blanks.
  void unquoted_url() {
    const size_t close = unquoted_url_end(s_, i_ - 1);
    if (close == npos) return;
    size_t from = i_;
    while (is_space(s_[from])) ++from;
    size_t to = close;
    while (is_space(s_[to - 1]) && !odd_backslashes_before(s_, to - 1)) --to;
    out_.append(s_.substr(from, to - from));
    last_ = Last::Word;
    last_word_ = s_.substr(from, to - from);
    i_ = close;
  }

  static bool is_calc(std::string_view name) {
    if (iequals(name, "calc")) return true;
    // Vendor forms such as -webkit-calc.
    return name.size() > 6 && name[0] == '-' && iequals(name.substr(name.size() - 5), "-calc");
  }

  // Writes the SPACE that a run of blanks before the next token leaves, if any.
  void separate(Next next, char first) {
    const bool cut = cut_;
    cut_ = false;
    if (gap_) {
      gap_ = false;
      if (keeps_space(next, first)) out_ += ' ';
    } else if (cut && (joins_apart(first) || (last_ == Last::Word && next == Next::Word))) {
      // Two words that a comment kept apart stay two words.
      out_ += ' ';
    }
  }

  // Bytes that the source kept apart must not meet as "/*", which would open a comment,
  // as "</", which could end the style element early, or as "url(", which would make
  // what follows an unquoted url.
  bool joins_apart(char first) const {
    if (out_.empty()) return false;
    const char before = out_.back();
    return (before == '/' && first == '*') || (before == '<' && first == '/') ||
           (first == '(' && last_ == Last::Word && iequals(last_word_, "url"));
  }

  bool keeps_space(Next next, char first) {
    if (last_ == Last::Nothing || last_ == Last::Spaced) return false;
    if (calc_parens_ != 0) return true;
    // A "\" that escapes nothing would escape what came next.
    if (last_ == Last::Word && odd_backslashes_before(out_, out_.size())) return true;
    if (last_ == Last::Word && iequals(last_word_, "and")) return true;
    const bool word_like_before =
        last_ == Last::Word || last_ == Last::CloseParen || last_ == Last::CloseBracket;
    if (next == Next::Word && (word_like_before || last_ == Last::String)) return true;
    if (next == Next::String && word_like_before) return true;
    if (joins_apart(first)) return true;
    // In a selector a blank between two compound selectors is the descendant combinator:
    // «div *», «* p» and «div :hover» keep it, like «div .x» and «div #x».
    if (parens_ == 0 && !in_brackets_) {
      const bool compound_end = word_like_before || last_ == Last::Star;
      const bool compound_start =
          next == Next::Word || (next == Next::Punct && (first == ':' || first == '*' || first == '['));
      if (compound_end && compound_start && (last_ == Last::Star || next == Next::Punct) &&
          in_selector())
        return true;
    }
    return false;
  }

  // True when the next of "{", ";" and "}" from here is "{": the text is a selector (or
  // an at-rule's prelude), not a declaration. Strings, comments and urls are skipped as
  // run() reads them, so the answer holds for every token up to that byte.
  bool in_selector() {
    if (selector_known_ && i_ <= selector_end_) return selector_;
    size_t j = i_;
    selector_ = false;
    while (j < s_.size()) {
      const char c = s_[j];
      if (c == '{' || c == ';' || c == '}') {
        selector_ = c == '{';
        break;
      }
      if (c == '"' || c == '\'') {
        j = css_string_end(s_, j);
      } else if (c == '/' && j + 1 < s_.size() && s_[j + 1] == '*') {
        const size_t close = s_.find("*/", j + 2);
        j = close == npos ? s_.size() : close + 2;
      } else if (const size_t url_end = c == '(' ? unquoted_url_end(s_, j) : npos;
                 url_end != npos) {
        j = url_end;
      } else {
        j += c == '\\' ? 2 : 1;
      }
    }
    selector_known_ = true;
    selector_end_ = j;
    return selector_;
  }

  std::string_view s_;
  std::string& out_;
  size_t i_ = 0;
  bool gap_ = false;
  bool cut_ = false;  // a comment was removed since the last token
  Last last_ = Last::Nothing;
  std::string_view last_word_;
  size_t braces_ = 0;
  size_t parens_ = 0;
  size_t calc_parens_ = 0;  // depth of the "(" that opened calc, 0 outside calc
  bool in_brackets_ = false;
  bool selector_known_ = false;
  bool selector_ = false;
  size_t selector_end_ = 0;
};

class ScriptMinifier {
 public:
  ScriptMinifier(std::string_view script, std::string& out) : s_(script), out_(out) {}

  void run() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      const char d = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
      if (is_space(c)) {
        gap_ = true;
        ++i_;
      } else if (c == '/' && d == '/') {
        i_ = std::min(s_.find('\n', i_), s_.size());
        gap_ = true;
      } else if (c == '/' && d == '*') {
        const size_t close = s_.find("*/", i_ + 2);
        i_ = close == npos ? s_.size() : close + 2;
        gap_ = true;
      } else if (size_t end; c == '/' && regex_allowed() && (end = regex_end()) != npos) {
        token(end, Kind::Regex);
      } else if (c == '"' || c == '\'') {
        token(string_end(), Kind::String);
      } else if (c == '`') {
        template_part(i_ + 1, false);
      } else if (is_digit(c) || (c == '.' && is_digit(d))) {
        token(number_end(), Kind::Number);
      } else if (is(c, kScriptName)) {
        name();
      } else {
        punctuation(c, d);
      }
    }
    // A ";" that nothing follows is dropped.
  }

 private:
  enum class Kind {
    Nothing,
    Name,
    Keyword,  // one after which an expression starts
    Number,
    String,
    Regex,
    Template,      // a whole template literal, or its last part
    TemplateHead,  // a template part that ends with "${"
    Close,         // ")" or "]"
    CloseBrace,
    Step,  // "++" or "--"
    Punct,
  };

  bool regex_allowed() const {
    switch (last_) {
      case Kind::Nothing:
      case Kind::Keyword:
      case Kind::TemplateHead:
      case Kind::CloseBrace:
      case Kind::Punct:
        return true;
      default:
        return semicolons_ > 0;
    }
  }

  // End of the regular-expression literal at i_, flags included; npos when the line or
  // the text ends first, and the "/" is then an operator.
  size_t regex_end() const {
    bool in_class = false;
    for (size_t j = i_ + 1; j < s_.size(); ++j) {
      const char c = s_[j];
      if (c == '\n') return npos;
      if (c == '\\') {
        if (j + 1 == s_.size() || s_[j + 1] == '\n') return npos;
        ++j;
      } else if (c == '[') {
        in_class = true;
      } else if (c == ']') {
        in_class = false;
      } else if (c == '/' && !in_class) {
        ++j;
        while (j < s_.size() && is(s_[j], kScriptName)) ++j;
        return j;
      }
    }
    return npos;
  }

  // An unclosed string ends before its line feed.
  size_t string_end() const {
    const char quote = s_[i_];
    size_t j = i_ + 1;
    while (j < s_.size()) {
      const char c = s_[j];
      if (c == quote) return j + 1;
      if (c == '\n') return j;
      j += c == '\\' ? 2 : 1;
    }
    return s_.size();
  }

  size_t number_end() const {
    size_t j = i_;
    const bool prefixed = s_[j] == '0' && j + 1 < s_.size() &&
                          std::string_view("xXoObB").find(s_[j + 1]) != npos;
    bool dot = false;
    while (j < s_.size()) {
      const char c = s_[j];
      if (c == '.' && !dot && !prefixed) {
        dot = true;
        ++j;
      } else if (is(c, kScriptName) && c != '$' && c != '\\') {
        const bool exponent_sign = !prefixed && (c == 'e' || c == 'E') && j + 1 < s_.size() &&
                                   (s_[j + 1] == '+' || s_[j + 1] == '-');
        j += exponent_sign ? 2 : 1;
      } else {
        break;
      }
    }
    return j;
  }

  void name() {
    size_t j = i_;
    while (j < s_.size() && is(s_[j], kScriptName)) ++j;
    const std::string_view word = s_.substr(i_, j - i_);
    // After "." a keyword is a property name.
    const bool after_dot = semicolons_ == 0 && last_ == Kind::Punct && out_.back() == '.';
    // Script keywords are written in lower case only: "Delete" is a name.
    const bool keyword = !after_dot && std::find(kKeywordsBeforeExpression.begin(),
                                                 kKeywordsBeforeExpression.end(),
                                                 word) != kKeywordsBeforeExpression.end();
    token(j, keyword ? Kind::Keyword : Kind::Name);
  }

  void punctuation(char c, char d) {
    if ((c == '+' || c == '-') && d == c) {
      token(i_ + 2, Kind::Step);
      return;
    }
    if (c == ';') {
      ++i_;
      // Dropped when nothing precedes it; held back until the next token tells whether
      // a "}" or the end follows.
      if (last_ != Kind::Nothing) ++semicolons_;
      gap_ = false;
      return;
    }
    if (c == '{') {
      ++braces_;
    } else if (c == '}') {
      if (!templates_.empty() && templates_.back() == braces_) {
        token(i_ + 1, Kind::CloseBrace);
        templates_.pop_back();
        template_part(i_, true);
        return;
      }
      if (braces_ > 0) --braces_;
      token(i_ + 1, Kind::CloseBrace);
      return;
    }
    token(i_ + 1, c == ')' || c == ']' ? Kind::Close : Kind::Punct);
  }

  // A template literal from `from` (after its "`", or after the "}" of a substitution) to
  // its closing "`" or up to and including the "${" of the next substitution, whose code
  // is then read as script until its own "}".
  void template_part(size_t from, bool continued) {
    size_t j = from;
    Kind kind = Kind::Template;
    while (j < s_.size()) {
      const char c = s_[j];
      if (c == '`') {
        ++j;
        break;
      }
      if (c == '\\') {
        j += 2;
        continue;
      }
      if (c == '$' && j + 1 < s_.size() && s_[j + 1] == '{') {
        j += 2;
        kind = Kind::TemplateHead;
        templates_.push_back(braces_);
        break;
      }
      ++j;
    }
    j = std::min(j, s_.size());
    if (continued) {
      out_.append(s_.substr(i_, j - i_));
      last_ = kind;
      i_ = j;
    } else {
      token(j, kind);
    }
  }

  // Writes s_[i_, end) as the next token, with the ";" held back and the blank it needs.
  void token(size_t end, Kind kind) {
    const std::string_view text = s_.substr(i_, end - i_);
    if (semicolons_ > 0) {
      if (kind != Kind::CloseBrace) {
        out_.append(semicolons_, ';');
        last_ = Kind::Punct;
        gap_ = false;
      }
      semicolons_ = 0;
    }
    if (gap_ && last_ != Kind::Nothing && keeps_space(kind, text[0])) out_ += ' ';
    out_.append(text);
    last_ = kind;
    gap_ = false;
    i_ = end;
  }

  // One SPACE stays where dropping it would join two tokens into a different one.
  bool keeps_space(Kind next, char first) const {
    const auto word_like = [](Kind k) {
      return k == Kind::Name || k == Kind::Keyword || k == Kind::Number;
    };
    const char before = out_.back();
    if ((word_like(last_) || last_ == Kind::Regex) && word_like(next)) return true;
    if (last_ == Kind::Number && first == '.') return true;
    if ((before == '+' || before == '-') && first == before) return true;
    if (before == '/' && (first == '/' || first == '*')) return true;
    // Neither "<!--", "-->" nor "</" may appear where the source had none.
    if (before == '<' && (first == '!' || first == '/')) return true;
    if (before == '-' && first == '>') return true;
    return false;
  }

  std::string_view s_;
  std::string& out_;
  size_t i_ = 0;
  bool gap_ = false;
  size_t semicolons_ = 0;
  Kind last_ = Kind::Nothing;  // Nothing until the first token is written
  size_t braces_ = 0;
  std::vector<size_t> templates_;  // brace depth at each open "${"
};

}  // namespace

bool append_minified_css(std::string_view css, std::string& out) {
  return CssMinifier(css, out).run();
}

void append_minified_script(std::string_view script, std::string& out) {
  ScriptMinifier(script, out).run();
}

namespace {

// Elements whose content is not read as markup.
enum class Raw { None, Copy, Style, Script };

struct RawElement {
  std::string_view name;
  Raw raw;
};
constexpr std::array<RawElement, 4> kRawElements = {{
    {"pre", Raw::Copy},
    {"textarea", Raw::Copy},
    {"style", Raw::Style},
    {"script", Raw::Script},
}};

const RawElement* raw_element(std::string_view tag) {
  for (const RawElement& e : kRawElements)
    if (iequals(tag, e.name)) return &e;
  return nullptr;
}

class HtmlMinifier {
 public:
  // The text is written into room's memory, which grows only when it is too small.
  HtmlMinifier(std::string_view html, std::string room) : s_(html), out_(std::move(room)) {
    out_.clear();
    if (out_.capacity() < html.size()) out_.reserve(html.size());
  }

  std::optional<std::string> run() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (is_space(c)) {
        whitespace();
      } else if (c == '<' && markup()) {
        if (failed_) return std::nullopt;
      } else {
        text();
      }
    }
    return std::move(out_);
  }

 private:
  // Every run becomes one LF or one SPACE, written only when something follows it and
  // something came before it.
  void whitespace() {
    bool line_feed = false;
    size_t j = i_;
    for (; j < s_.size() && is_space(s_[j]); ++j) line_feed |= s_[j] == '\n';
    i_ = j;
    if (skip_whitespace_) {
      skip_whitespace_ = false;
      return;
    }
    if (line_feed) {
      pending_ = '\n';
    } else if (pending_ == 0) {
      pending_ = ' ';
    }
  }

  void begin_content() {
    if (pending_ != 0 && !out_.empty()) out_ += pending_;
    pending_ = 0;
    skip_whitespace_ = false;
  }

  void text() {
    size_t j = i_ + 1;  // the first byte may be a "<" that starts no tag
    for (;;) {
      while (j < s_.size() && !is(s_[j], kTextEnd)) ++j;
      // A lone SPACE or LF between two words comes out as it is: copy it with them.
      if (j + 1 < s_.size() && (s_[j] == ' ' || s_[j] == '\n') && !is(s_[j + 1], kTextEnd)) {
        j += 2;
        continue;
      }
      break;
    }
    begin_content();
    out_.append(s_.substr(i_, j - i_));
    i_ = j;
  }

  // False when the "<" at i_ is text.
  bool markup() {
    if (i_ + 1 == s_.size() || is_space(s_[i_ + 1])) return false;
    switch (s_[i_ + 1]) {
      case '!':
        if (s_.substr(i_, 4) == "<!--") {
          comment();
        } else {
          declaration();
        }
        break;
      case '/':
        end_tag();
        break;
      case '>':
        i_ += 2;  // "<>" is dropped
        break;
      default:
        start_tag();
        break;
    }
    return true;
  }

  void comment() {
    const size_t close = s_.find("-->", i_ + 4);
    i_ = close == npos ? s_.size() : close + 3;
    if (pending_ != 0) skip_whitespace_ = true;
  }

  void declaration() {
    const size_t close = s_.find('>', i_ + 2);
    const size_t end = close == npos ? s_.size() : close + 1;
    begin_content();
    out_.append(s_.substr(i_, end - i_));
    i_ = end;
  }

  size_t name_end(size_t from) const {
    while (from < s_.size() && !is(s_[from], kNameEnd)) ++from;
    return from;
  }

  void end_tag() {
    const size_t name_from = i_ + 2;
    const size_t name_to = name_end(name_from);
    const size_t close = s_.find('>', name_to);
    const size_t end = close == npos ? s_.size() : close + 1;
    if (name_to > name_from) {
      begin_content();
      out_ += "</";
      out_.append(s_.substr(name_from, name_to - name_from));
      if (close != npos) out_ += '>';
    }
    i_ = end;
  }

  void skip_spaces(size_t& j) const {
    while (j < s_.size() && is_space(s_[j])) ++j;
  }

  void start_tag() {
    begin_content();
    const size_t name_to = name_end(i_ + 1);
    const std::string_view name = s_.substr(i_ + 1, name_to - i_ - 1);
    const RawElement* raw_element_of_tag = raw_element(name);
    const Raw raw = raw_element_of_tag ? raw_element_of_tag->raw : Raw::None;
    out_ += '<';
    out_.append(name);
    std::optional<std::string> type;
    size_t j = name_to;
    for (;;) {
      skip_spaces(j);
      if (j == s_.size()) {
        i_ = j;
        return;
      }
      if (s_[j] == '>') {
        ++j;
        break;
      }
      if (s_[j] == '/') {
        j = s_.find('>', j);
        if (j == npos) {
          i_ = s_.size();
          return;
        }
        ++j;
        break;
      }
      j = attribute(j, raw, type);
    }
    out_ += '>';
    i_ = j;
    if (raw_element_of_tag) raw_content(*raw_element_of_tag, type);
  }

  // Reads and writes the attribute at j; returns where it ends.
  size_t attribute(size_t j, Raw raw, std::optional<std::string>& type) {
    const size_t name_from = j;
    if (s_[j] == '=') ++j;  // a name may begin with "="
    while (j < s_.size() && !is(s_[j], kNameEnd) && s_[j] != '=') ++j;
    const std::string_view name = s_.substr(name_from, j - name_from);
    if (name[0] == '=') {
      // Only broken markup has such a name, and after a bare attribute it would come out
      // as that attribute's value: it is dropped, value and all.
      const size_t mark = out_.size();
      const size_t end = attribute_value(name, j, false, type);
      out_.resize(mark);
      return end;
    }
    return attribute_value(name, j, (raw == Raw::Style || raw == Raw::Script), type);
  }

  // Writes the attribute whose name ends at j, reading its value if it has one; returns
  // where it ends. `typed`: the element's type decides how its content is minified. The
  // value of class is trimmed and collapsed on every element, that of type only there:
  // elsewhere a type value is kept as written, like any other value.
  size_t attribute_value(std::string_view name, size_t j, bool typed,
                         std::optional<std::string>& type) {
    const bool is_type = typed && iequals(name, "type");
    const bool normalised = is_type || iequals(name, "class");
    out_ += ' ';
    out_.append(name);

    size_t k = j;
    skip_spaces(k);
    if (k == s_.size() || s_[k] != '=') {
      if (is_type && !type) type.emplace();
      return j;
    }
    ++k;
    skip_spaces(k);
    char quote = 0;
    size_t value_from = k, value_to, end;
    if (k < s_.size() && (s_[k] == '"' || s_[k] == '\'')) {
      quote = s_[k];
      value_from = k + 1;
      const size_t close = s_.find(quote, value_from);
      value_to = close == npos ? s_.size() : close;
      end = close == npos ? s_.size() : close + 1;
    } else {
      value_to = k;
      while (value_to < s_.size() && !is_space(s_[value_to]) && s_[value_to] != '>') ++value_to;
      end = value_to;
    }
    const bool closed = quote == 0 || end > value_to;
    const std::string_view value = s_.substr(value_from, value_to - value_from);
    const size_t bare = out_.size();
    out_ += '=';
    if (quote != 0) out_ += quote;
    const size_t written_from = out_.size();
    if (normalised) {
      append_collapsed(value);
    } else {
      out_.append(value);
    }
    const size_t written_to = out_.size();
    if (is_type && !type) type.emplace(out_, written_from, written_to - written_from);
    if (written_to == written_from && closed) {
      out_.resize(bare);  // an empty value leaves the bare name
    } else if (quote != 0 && closed) {
      out_ += quote;
    }
    return end;
  }

  // Whitespace trimmed at both ends, inner runs as one SPACE.
  void append_collapsed(std::string_view value) {
    bool gap = false;
    const size_t start = out_.size();
    for (char c : value) {
      if (is_space(c)) {
        gap = true;
        continue;
      }
      if (gap && out_.size() > start) out_ += ' ';
      gap = false;
      out_ += c;
    }
  }

  // Raw content ends at the first "</" + the element's name (any letter case) followed by
  // whitespace or ">"; that end tag is then read as any other. npos when there is none.
  static size_t find_raw_end(std::string_view text, size_t from, std::string_view lower_name) {
    for (size_t p = text.find("</", from); p != npos; p = text.find("</", p + 2)) {
      const size_t after = p + 2 + lower_name.size();
      if (after < text.size() && (is_space(text[after]) || text[after] == '>') &&
          iequals(text.substr(p + 2, lower_name.size()), lower_name))
        return p;
    }
    return npos;
  }

  // The content held no end tag of its element, and minifying must not make one (a
  // comment dropped from «</style/**/>» leaves «</style>»): such a "</" becomes "< /".
  void keep_raw_content_open(size_t from, std::string_view lower_name) {
    const size_t p = find_raw_end(out_, from, lower_name);
    if (p == npos) return;
    const std::string tail = out_.substr(p);
    out_.resize(p);
    for (size_t done = 0; done < tail.size();) {
      out_ += "< /";
      const size_t next = find_raw_end(tail, done + 2, lower_name);
      const size_t until = next == npos ? tail.size() : next;
      out_.append(tail, done + 2, until - done - 2);
      done = until;
    }
  }

  void raw_content(const RawElement& element, const std::optional<std::string>& type) {
    const size_t found = find_raw_end(s_, i_, element.name);
    const size_t end = found == npos ? s_.size() : found;
    const std::string_view content = s_.substr(i_, end - i_);
    i_ = end;
    const Raw raw = element.raw;
    const bool minified =
        !type || type->empty() ||
        (raw == Raw::Style ? iequals_any(*type, kMinifiedStyleTypes)
                           : iequals_any(*type, kMinifiedScriptTypes));
    const size_t from = out_.size();
    if (raw == Raw::Style && minified) {
      if (!append_minified_css(content, out_)) failed_ = true;
    } else if (raw == Raw::Script && minified) {
      append_minified_script(content, out_);
    } else {
      out_.append(content);
      return;
    }
    keep_raw_content_open(from, element.name);
  }

  std::string_view s_;
  std::string out_;
  size_t i_ = 0;
  char pending_ = 0;  // the run of whitespace not written yet: 0, SPACE or LF
  bool skip_whitespace_ = false;
  bool failed_ = false;
};

}  // namespace

std::optional<std::string> minify_html_into(std::string_view html, std::string room) {
  std::string cleaned;
  return HtmlMinifier(without_control_bytes(html, cleaned), std::move(room)).run();
}

}  // namespace tavrolin::html
