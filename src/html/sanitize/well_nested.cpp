#include "html/sanitize/well_nested.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/text.hpp"

namespace tavrolin::html {

namespace {

// How the parser's "in body" rules treat a start tag. A tag outside the table below is
// left to the parser.
enum class Kind : std::uint8_t {
  kInline,      // inserted where it stands; formatting elements too, since while every
                // element is closed by its own end tag their list changes nothing
  kAnchor,      // a: an open a would be closed first
  kBlock,       // an open p would be closed first
  kHeading,     // the same, and a heading that is the current element
  kPre,         // a block whose first line feed is dropped
  kParagraph,   // p: a block
  kListItem,    // li: a block; an open li it can reach would be closed first
  kDefinition,  // dd, dt: likewise for an open dd or dt
  kVoid,        // no content and no end tag
  kRule,        // hr: void, and an open p would be closed first
  kHeadVoid,    // void, in head too
  kRawText,     // text written as it stands up to the end tag, in head too
  kScript,      // the same, without "<!--" (which changes where the script ends)
  kTitle,       // escaped text up to the end tag, in head too
};

struct Tag {
  std::string_view name;
  Kind kind;
  // Special elements, which end the search for an open li, dd or dt (address, div and p
  // do not). Marked only where gumbo surely counts them: a mark left out only leaves
  // more pages to the parser.
  bool ends_item_search = false;
};

// Sorted by name.
constexpr std::array kTags = std::to_array<Tag>({
    {"a", Kind::kAnchor},
    {"abbr", Kind::kInline},
    {"acronym", Kind::kInline},
    {"address", Kind::kBlock},
    {"area", Kind::kVoid},
    {"article", Kind::kBlock},
    {"aside", Kind::kBlock},
    {"b", Kind::kInline},
    {"base", Kind::kHeadVoid},
    {"basefont", Kind::kHeadVoid},
    {"bdi", Kind::kInline},
    {"bdo", Kind::kInline},
    {"bgsound", Kind::kHeadVoid},
    {"big", Kind::kInline},
    {"blockquote", Kind::kBlock, true},
    {"br", Kind::kVoid},
    {"center", Kind::kBlock, true},
    {"cite", Kind::kInline},
    {"code", Kind::kInline},
    {"data", Kind::kInline},
    {"dd", Kind::kDefinition, true},
    {"del", Kind::kInline},
    {"dfn", Kind::kInline},
    {"dir", Kind::kBlock, true},
    {"div", Kind::kBlock},
    {"dl", Kind::kBlock, true},
    {"dt", Kind::kDefinition, true},
    {"em", Kind::kInline},
    {"embed", Kind::kVoid},
    {"fieldset", Kind::kBlock, true},
    {"figcaption", Kind::kBlock},
    {"figure", Kind::kBlock},
    {"font", Kind::kInline},
    {"footer", Kind::kBlock},
    {"h1", Kind::kHeading, true},
    {"h2", Kind::kHeading, true},
    {"h3", Kind::kHeading, true},
    {"h4", Kind::kHeading, true},
    {"h5", Kind::kHeading, true},
    {"h6", Kind::kHeading, true},
    {"header", Kind::kBlock},
    {"hr", Kind::kRule},
    {"i", Kind::kInline},
    {"img", Kind::kVoid},
    {"input", Kind::kVoid},
    {"ins", Kind::kInline},
    {"kbd", Kind::kInline},
    {"keygen", Kind::kVoid},
    {"label", Kind::kInline},
    {"li", Kind::kListItem, true},
    {"link", Kind::kHeadVoid},
    {"main", Kind::kBlock},
    {"mark", Kind::kInline},
    {"meta", Kind::kHeadVoid},
    {"nav", Kind::kBlock},
    {"noframes", Kind::kRawText},
    {"ol", Kind::kBlock, true},
    {"p", Kind::kParagraph},
    {"param", Kind::kVoid},
    {"pre", Kind::kPre, true},
    {"q", Kind::kInline},
    {"s", Kind::kInline},
    {"samp", Kind::kInline},
    {"script", Kind::kScript},
    {"section", Kind::kBlock},
    {"small", Kind::kInline},
    {"source", Kind::kVoid},
    {"span", Kind::kInline},
    {"strike", Kind::kInline},
    {"strong", Kind::kInline},
    {"style", Kind::kRawText},
    {"sub", Kind::kInline},
    {"sup", Kind::kInline},
    {"time", Kind::kInline},
    {"title", Kind::kTitle},
    {"track", Kind::kVoid},
    {"tt", Kind::kInline},
    {"u", Kind::kInline},
    {"ul", Kind::kBlock, true},
    {"var", Kind::kInline},
    {"wbr", Kind::kVoid},
});

const Tag* find_tag(std::string_view name) {
  const auto it = std::lower_bound(kTags.begin(), kTags.end(), name,
                                   [](const Tag& tag, std::string_view n) { return tag.name < n; });
  return it != kTags.end() && it->name == name ? &*it : nullptr;
}

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_attribute_name_byte(char c) {
  return is_lower_or_digit(c) || c == '-' || c == '_' || c == '.' || c == ':';
}

// Characters the parser replaces by U+FFFD: control characters other than TAB and LF
// (CR and FF the tokenizer would change too), C1 controls and noncharacters.
bool has_replaced_characters(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  for (; p != end; ++p) {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x7F) continue;
    if (c < 0x20) {
      if (c != '\t' && c != '\n') return true;
    } else if (c == 0x7F) {
      return true;
    } else if (c == 0xC2) {  // U+0080 to U+009F
      if (end - p > 1 && p[1] < 0xA0) return true;
    } else if (c == 0xEF) {  // U+FDD0 to U+FDEF, U+FFFE, U+FFFF
      if (end - p > 2 && ((p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF) || (p[1] == 0xBF && p[2] >= 0xBE)))
        return true;
    } else if (c >= 0xF0) {  // U+xFFFE and U+xFFFF of the other planes
      if (end - p > 3 && (p[1] & 0x0F) == 0x0F && p[2] == 0xBF && p[3] >= 0xBE) return true;
    }
  }
  return false;
}

// Bytes where a run of text or of an attribute value ends.
using Ends = std::array<bool, 256>;
constexpr Ends ends_at(std::string_view bytes) {
  Ends ends{};
  for (const char c : bytes) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}
constexpr Ends kTextEnds = ends_at("<&>\xC2");
constexpr Ends kValueEnds = ends_at("\"&\xC2");

struct Open {
  const Tag* tag;
  bool item_reachable;        // an open li can be reached from here
  bool definition_reachable;  // an open dd or dt likewise
};

// Reads the text once, front to back, as the parser would, for as long as the parser's
// tree stays the text's own nesting; the result is the text with the changes the
// serialiser makes to it (an empty value written for a bare attribute, the dropped line
// feed after <pre>).
class Reader {
 public:
  Reader(std::string_view text, std::string& out) : text_(text), out_(out) {}

  bool read() {
    if (has_replaced_characters(text_)) return false;
    out_.clear();
    out_.reserve(text_.size() + 64);
    if (!document()) return false;
    out_.append(text_.substr(copied_));
    return true;
  }

 private:
  bool document() {
    if (!element_start("html") || !element_start("head")) return false;
    for (;;) {
      skip_whitespace();
      if (take("</head>")) break;
      if (!take("<")) return false;
      const Tag* tag = find_tag(tag_name());
      if (tag == nullptr || !in_head(tag->kind) || !start_tag_rest(*tag)) return false;
    }
    skip_whitespace();
    if (!element_start("body")) return false;
    for (;;) {
      if (!text()) return false;
      if (at_ == text_.size()) return false;
      if (text_.compare(at_, 2, "</") == 0) {
        if (open_.empty()) return take("</body></html>") && at_ == text_.size();
        if (!end_tag()) return false;
      } else {
        ++at_;
        if (!body_start_tag()) return false;
      }
    }
  }

  static bool in_head(Kind kind) {
    return kind == Kind::kHeadVoid || kind == Kind::kRawText || kind == Kind::kScript || kind == Kind::kTitle;
  }

  bool body_start_tag() {
    const Tag* tag = find_tag(tag_name());
    if (tag == nullptr) return false;
    const Open* current = open_.empty() ? nullptr : &open_.back();
    switch (tag->kind) {
      case Kind::kBlock:
      case Kind::kPre:
      case Kind::kParagraph:
      case Kind::kRule:
        if (open_p_ != 0) return false;
        break;
      case Kind::kHeading:
        if (open_p_ != 0 || (current != nullptr && current->tag->kind == Kind::kHeading)) return false;
        break;
      case Kind::kListItem:
        if (open_p_ != 0 || (current != nullptr && current->item_reachable)) return false;
        break;
      case Kind::kDefinition:
        if (open_p_ != 0 || (current != nullptr && current->definition_reachable)) return false;
        break;
      case Kind::kAnchor:
        if (open_a_ != 0) return false;
        break;
      default: break;
    }
    return start_tag_rest(*tag);
  }

  // The attributes and what follows the start tag of an element the parser takes as it
  // stands.
  bool start_tag_rest(const Tag& tag) {
    const std::string_view name = tag.name;
    if (!attributes()) return false;
    switch (tag.kind) {
      case Kind::kVoid:
      case Kind::kRule:
      case Kind::kHeadVoid: return true;
      case Kind::kRawText: return raw_text(name, false);
      case Kind::kScript: return raw_text(name, true);
      case Kind::kTitle: return text() && take("</title>");
      default: break;
    }
    const Open* parent = open_.empty() ? nullptr : &open_.back();
    const bool item_reachable = tag.kind == Kind::kListItem ||
                                (parent != nullptr && parent->item_reachable && !tag.ends_item_search);
    const bool definition_reachable =
        tag.kind == Kind::kDefinition ||
        (parent != nullptr && parent->definition_reachable && !tag.ends_item_search);
    open_.push_back({&tag, item_reachable, definition_reachable});
    if (tag.kind == Kind::kParagraph) ++open_p_;
    if (tag.kind == Kind::kAnchor) ++open_a_;
    if (tag.kind == Kind::kPre && at_ < text_.size() && text_[at_] == '\n') drop(1);
    return true;
  }

  // "</name>" of the current element.
  bool end_tag() {
    const Open& current = open_.back();
    at_ += 2;
    if (!take(current.tag->name) || !take(">")) return false;
    if (current.tag->kind == Kind::kParagraph) --open_p_;
    if (current.tag->kind == Kind::kAnchor) --open_a_;
    open_.pop_back();
    return true;
  }

  // "<name" and the attributes of a start tag that must stand here.
  bool element_start(std::string_view name) {
    return take("<") && take(name) && (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '>')) &&
           attributes();
  }

  std::string_view tag_name() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_lower_or_digit(text_[at_])) ++at_;
    if (at_ == start || text_[start] < 'a' || at_ == text_.size() || (text_[at_] != ' ' && text_[at_] != '>'))
      return {};
    return text_.substr(start, at_ - start);
  }

  // ( ' ' name ( '="' value '"' )? )* '>', each name once.
  bool attributes() {
    names_.clear();
    for (;;) {
      if (at_ == text_.size()) return false;
      if (text_[at_] == '>') {
        ++at_;
        return true;
      }
      if (text_[at_] != ' ') return false;
      const std::size_t start = ++at_;
      while (at_ < text_.size() && is_attribute_name_byte(text_[at_])) ++at_;
      if (at_ == start) return false;
      const std::string_view name = text_.substr(start, at_ - start);
      if (std::find(names_.begin(), names_.end(), name) != names_.end()) return false;
      names_.push_back(name);
      if (take("=\"")) {
        if (!text(true) || !take("\"")) return false;
      } else {
        insert("=\"\"");
      }
    }
  }

  // Text up to the next byte that ends it, or the end of the text. The references in it
  // must be the escapes the serialiser writes there, so that decoding and escaping again
  // give them back; a raw ">" or no-break space would come back escaped.
  bool text(bool value = false) {
    const Ends& ends = value ? kValueEnds : kTextEnds;
    for (;;) {
      while (at_ < text_.size() && !ends[static_cast<unsigned char>(text_[at_])]) ++at_;
      if (at_ == text_.size()) return true;
      const char c = text_[at_];
      if (c == '&') {
        if (!(take("&amp;") || take("&nbsp;") || (value ? take("&quot;") : (take("&lt;") || take("&gt;")))))
          return false;
      } else if (c == '\xC2') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '\xA0') return false;
        ++at_;
      } else if (c == '>') {
        return false;
      } else {
        return true;  // '<' of text, '"' of a value
      }
    }
  }

  // Raw text up to the end tag of its element, which must be written "</name>".
  bool raw_text(std::string_view name, bool script) {
    std::size_t from = at_;
    for (;;) {
      const std::size_t lt = text_.find("</", from);
      if (lt == std::string_view::npos) return false;
      const std::size_t after = lt + 2 + name.size();
      if (after < text_.size() && base::text::equal_ignoring_ascii_case(text_.substr(lt + 2, name.size()), name)) {
        const char c = text_[after];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>') {
          if (c != '>' || text_.compare(lt + 2, name.size(), name) != 0) return false;
          if (script && text_.substr(at_, lt - at_).find("<!--") != std::string_view::npos) return false;
          at_ = after + 1;
          return true;
        }
      }
      from = lt + 2;
    }
  }

  void skip_whitespace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t')) ++at_;
  }

  bool take(std::string_view expected) {
    if (text_.compare(at_, expected.size(), expected) != 0) return false;
    at_ += expected.size();
    return true;
  }

  // Output changes at the reading position: bytes added, or bytes of the text left out.
  void insert(std::string_view bytes) {
    out_.append(text_.substr(copied_, at_ - copied_));
    out_ += bytes;
    copied_ = at_;
  }
  void drop(std::size_t count) {
    out_.append(text_.substr(copied_, at_ - copied_));
    at_ += count;
    copied_ = at_;
  }

  std::string_view text_;
  std::string& out_;
  std::size_t at_ = 0;
  std::size_t copied_ = 0;  // text before this is in out_
  std::vector<Open> open_;  // below body
  int open_p_ = 0;
  int open_a_ = 0;
  std::vector<std::string_view> names_;  // of the current tag's attributes
};

}  // namespace

bool serialize_well_nested(std::string_view text, std::string& out) { return Reader(text, out).read(); }

}  // namespace tavrolin::html
