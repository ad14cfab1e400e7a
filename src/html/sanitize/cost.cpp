#include "html/sanitize/cost.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "html/sanitize/tag_set.hpp"

namespace tavrolin::html {

namespace {

// gumbo walks its stack of open elements for many tokens (scope checks, the list of
// active formatting elements, templates), so its time grows with tokens times depth:
// 100,000 nested <div> take half a minute. Before parsing, one pass follows the tokens
// with a model of gumbo's stack and adds up the entries gumbo's walks would visit, in
// units of one scope-check step (about 6 ns); input whose sum passes the budget is
// refused. The model covers the rules that keep ordinary pages shallow (implied end
// tags, tables, formatting elements, foreign content) and otherwise errs towards a
// deeper stack. It knows the topmost open element of each kind, so it walks nothing
// itself; the list scans it does are counted too, and so are the attributes gumbo
// compares pairwise. The formatting elements gumbo copies when it reopens them are
// also counted in bytes, against a second budget that grows with the page.

// Three to five seconds of gumbo's time; a 50 MB page of ordinary markup uses 1%.
constexpr std::uint64_t kParseBudget = 500'000'000;
// gumbo looks a formatting element up in the stack from the bottom, for every start tag
// and every character while one is open, and in the adoption agency: some twenty entries
// per scope-check entry.
constexpr std::uint64_t kStackSearchShare = 20;
// Inserting while in a table's mode looks for the last table and template.
constexpr std::uint64_t kFosterSearchShare = 4;
// The check for elements left open at the end of the text, per stack entry.
constexpr std::uint64_t kEndCheckWeight = 4;
// Comparing attribute lists for the Noah's ark clause, per list entry.
constexpr std::uint64_t kNoahsArkWeight = 3;
// A pair of attributes compared: gumbo checks each attribute's name against every
// earlier one of its tag (7-8 ns a pair; 100,000 attributes on one element took 39 s),
// and the Noah's ark clause looks each attribute of an entry up among the new element's.
constexpr std::uint64_t kAttributePairWeight = 1;
// A reopened formatting element is a copy with its attributes, in the tree and in the
// output: half a microsecond.
constexpr std::uint64_t kCopyWeight = 75;
// ... and a few hundred bytes. Reopening many of them for every paragraph makes a small
// page very large (66 KB gave 500 MB), so the bytes the copies add are bounded by the
// page's size: sloppy pages that leave formatting elements open around short
// paragraphs reach a third of this.
constexpr std::uint64_t kCopyBytesPerByte = 128;
constexpr std::uint64_t kCopyBytesFloor = std::uint64_t{4} << 20;
// One copy: gumbo's node with its child list, each attribute's record and list slot
// (besides copies of its name and value), and the start and end tags it adds to the
// serialised page, which is held a few times over and parsed again.
constexpr std::uint64_t kCopyNodeBytes = 144;
constexpr std::uint64_t kCopyAttributeBytes = 128;
constexpr std::uint64_t kCopyTextCopies = 4;
// gumbo stops itself with an assertion (the process aborts) at its billionth step: a
// step reads one character or one tag, and a tag is read again at most a few times when
// it changes the insertion mode (</table> in a cell four times), once more for the text
// after it. A page is refused well before: each character counts one, each tag three
// besides its own characters ("<a>" is at least three).
constexpr std::uint64_t kParserSteps = 999'000'000;
constexpr std::uint64_t kTagSteps = 3;

enum TagFlag : std::uint16_t {
  kSpecial = 1 << 0,
  kScopeBoundary = 1 << 1,
  kFormatting = 1 << 2,
  kMarker = 1 << 3,        // opens a level of the formatting list
  kVoid = 1 << 4,          // never stays open
  kRawText = 1 << 5,       // its content up to its end tag is text
  kClosesP = 1 << 6,       // the start tag closes a p in button scope
  kBlockEnd = 1 << 7,      // the end tag closes it when it is in scope
  kModeElement = 1 << 8,   // sets the insertion mode when it is the topmost such element
  kBreakout = 1 << 9,      // the start tag leaves foreign content
  kHeading = 1 << 10,
  kTableSection = 1 << 11, // tbody, thead, tfoot
  kTablePart = 1 << 12,    // caption, col, colgroup, tbody, td, tfoot, th, thead, tr
  kImpliedEnd = 1 << 13,   // closed by "generate implied end tags"
};

using TagFlags = std::array<std::uint16_t, GUMBO_TAG_LAST + 1>;

constexpr void add_flag(TagFlags& flags, std::uint16_t flag, std::initializer_list<GumboTag> tags) {
  for (GumboTag t : tags) flags[t] |= flag;
}

// What the tree builder does with each HTML tag, as far as the stack is concerned.
constexpr TagFlags html_tag_flags() {
  TagFlags f{};
  add_flag(f, kSpecial,
           {GUMBO_TAG_ADDRESS, GUMBO_TAG_APPLET, GUMBO_TAG_AREA, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,
            GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BLOCKQUOTE,
            GUMBO_TAG_BODY, GUMBO_TAG_BR, GUMBO_TAG_BUTTON, GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER,
            GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_DD, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR,
            GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_DT, GUMBO_TAG_EMBED, GUMBO_TAG_FIELDSET,
            GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_FORM,
            GUMBO_TAG_FRAME, GUMBO_TAG_FRAMESET, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3,
            GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_HEAD, GUMBO_TAG_HEADER,
            GUMBO_TAG_HGROUP, GUMBO_TAG_HR, GUMBO_TAG_HTML, GUMBO_TAG_IFRAME, GUMBO_TAG_IMG,
            GUMBO_TAG_INPUT, GUMBO_TAG_ISINDEX, GUMBO_TAG_LI, GUMBO_TAG_LINK, GUMBO_TAG_LISTING,
            GUMBO_TAG_MAIN, GUMBO_TAG_MARQUEE, GUMBO_TAG_MENU, GUMBO_TAG_MENUITEM, GUMBO_TAG_META,
            GUMBO_TAG_NAV, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT,
            GUMBO_TAG_OBJECT, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_PARAM, GUMBO_TAG_PLAINTEXT,
            GUMBO_TAG_PRE, GUMBO_TAG_SCRIPT, GUMBO_TAG_SECTION, GUMBO_TAG_SELECT, GUMBO_TAG_SOURCE,
            GUMBO_TAG_STYLE, GUMBO_TAG_SUMMARY, GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_TD,
            GUMBO_TAG_TEMPLATE, GUMBO_TAG_TEXTAREA, GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD,
            GUMBO_TAG_TITLE, GUMBO_TAG_TR, GUMBO_TAG_TRACK, GUMBO_TAG_UL, GUMBO_TAG_WBR,
            GUMBO_TAG_XMP});
  add_flag(f, kScopeBoundary,
           {GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
            GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE});
  add_flag(f, kFormatting,
           {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_FONT,
            GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE,
            GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});
  add_flag(f, kMarker,
           {GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TD, GUMBO_TAG_TH,
            GUMBO_TAG_CAPTION, GUMBO_TAG_TEMPLATE});
  // menuitem and isindex as gumbo's edition of the standard parses them.
  add_flag(f, kVoid,
           {GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
            GUMBO_TAG_COL, GUMBO_TAG_EMBED, GUMBO_TAG_FRAME, GUMBO_TAG_HR, GUMBO_TAG_IMG,
            GUMBO_TAG_IMAGE, GUMBO_TAG_INPUT, GUMBO_TAG_ISINDEX, GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK,
            GUMBO_TAG_MENUITEM, GUMBO_TAG_META, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK,
            GUMBO_TAG_WBR});
  // noscript is markup: gumbo parses with scripting off.
  add_flag(f, kRawText,
           {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED,
            GUMBO_TAG_NOFRAMES, GUMBO_TAG_TEXTAREA, GUMBO_TAG_TITLE});
  add_flag(f, kClosesP,
           {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE,
            GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL,
            GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER,
            GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_MAIN, GUMBO_TAG_MENU, GUMBO_TAG_NAV,
            GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY, GUMBO_TAG_UL,
            GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6,
            GUMBO_TAG_PRE, GUMBO_TAG_LISTING, GUMBO_TAG_FORM, GUMBO_TAG_LI, GUMBO_TAG_DD,
            GUMBO_TAG_DT, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_TABLE, GUMBO_TAG_HR, GUMBO_TAG_XMP});
  add_flag(f, kBlockEnd,
           {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE,
            GUMBO_TAG_BUTTON, GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV,
            GUMBO_TAG_DL, GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
            GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_LISTING, GUMBO_TAG_MAIN,
            GUMBO_TAG_MENU, GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_PRE, GUMBO_TAG_SECTION,
            GUMBO_TAG_SUMMARY, GUMBO_TAG_UL, GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT,
            GUMBO_TAG_DD, GUMBO_TAG_DT});
  add_flag(f, kModeElement,
           {GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT, GUMBO_TAG_TR,
            GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP, GUMBO_TAG_SELECT,
            GUMBO_TAG_TEMPLATE});
  add_flag(f, kBreakout,
           {GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY, GUMBO_TAG_BR,
            GUMBO_TAG_CENTER, GUMBO_TAG_CODE, GUMBO_TAG_DD, GUMBO_TAG_DIV, GUMBO_TAG_DL,
            GUMBO_TAG_DT, GUMBO_TAG_EM, GUMBO_TAG_EMBED, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3,
            GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_HEAD, GUMBO_TAG_HR, GUMBO_TAG_I,
            GUMBO_TAG_IMG, GUMBO_TAG_LI, GUMBO_TAG_LISTING, GUMBO_TAG_MENU, GUMBO_TAG_META,
            GUMBO_TAG_NOBR, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_PRE, GUMBO_TAG_RUBY, GUMBO_TAG_S,
            GUMBO_TAG_SMALL, GUMBO_TAG_SPAN, GUMBO_TAG_STRONG, GUMBO_TAG_STRIKE, GUMBO_TAG_SUB,
            GUMBO_TAG_SUP, GUMBO_TAG_TABLE, GUMBO_TAG_TT, GUMBO_TAG_U, GUMBO_TAG_UL, GUMBO_TAG_VAR});
  add_flag(f, kHeading,
           {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});
  add_flag(f, kTableSection, {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT});
  add_flag(f, kTablePart,
           {GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_TD,
            GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
  add_flag(f, kImpliedEnd,
           {GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTGROUP, GUMBO_TAG_OPTION,
            GUMBO_TAG_P, GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC});
  return f;
}
constexpr TagFlags kHtmlTagFlags = html_tag_flags();

// Foreign elements that are special and scope boundaries; inside them markup is HTML again.
constexpr TagSet kSvgIntegrationPoints =
    tag_set({GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE});
constexpr TagSet kMathIntegrationPoints =
    tag_set({GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT,
             GUMBO_TAG_ANNOTATION_XML});

bool is_tag_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// FNV-1a of the ASCII-lowered bytes: tells names gumbo has no enum for apart.
std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : name) {
    h ^= static_cast<unsigned char>(base::text::ascii_lower(c));
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The tokens the stack model needs: tags with name and attributes as written, and text.
struct Token {
  enum class Kind : std::uint8_t { End, Text, StartTag, EndTag };
  Kind kind = Kind::End;
  std::string_view text;        // a text run, or the tag's name
  std::string_view attributes;  // between the name and ">"
  std::size_t attribute_count = 0;
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  std::uint64_t name = 0;
  bool self_closing = false;
};

// A tokenizer that only finds where tags, comments and text are; references stay as written.
class TagScanner {
 public:
  explicit TagScanner(std::string_view html) : html_(html) {}

  std::size_t offset() const { return at_; }
  std::uint64_t tags() const { return tags_; }

  // CDATA sections exist only in foreign content.
  Token next(bool foreign) {
    while (at_ < html_.size()) {
      const std::string_view rest = html_.substr(at_);
      if (rest[0] != '<' || rest.size() == 1) return text_to_next_tag(1);
      if (base::text::is_ascii_alpha(rest[1])) return tag(Token::Kind::StartTag, 1);
      if (rest[1] == '/') {
        if (rest.size() > 2 && base::text::is_ascii_alpha(rest[2])) return tag(Token::Kind::EndTag, 2);
        if (rest.size() == 2) return text_to_next_tag(2);
        skip_past('>', 2);  // "</>" or a bogus comment
      } else if (rest.starts_with("<!--")) {
        skip_comment();
      } else if (foreign && rest.starts_with("<![CDATA[")) {
        const std::size_t close = rest.find("]]>");
        const std::size_t size = close == std::string_view::npos ? rest.size() : close + 3;
        at_ += size;
        return text_token(rest.substr(0, size));
      } else if (rest[1] == '!' || rest[1] == '?') {
        skip_past('>', 2);
      } else {
        return text_to_next_tag(1);
      }
    }
    return {};
  }

  // Past the end tag that closes a raw text element of that name (any letter case);
  // returns that end tag.
  Token skip_raw_text(std::string_view name) {
    while (at_ < html_.size()) {
      const std::size_t lt = html_.find("</", at_);
      if (lt == std::string_view::npos) break;
      const std::string_view candidate = html_.substr(lt + 2);
      at_ = lt + 2;
      if (candidate.size() <= name.size() || !base::text::equal_ignoring_ascii_case(candidate.substr(0, name.size()), name))
        continue;
      const char after = candidate[name.size()];
      if (is_tag_blank(after) || after == '/' || after == '>') {
        at_ = lt;
        return tag(Token::Kind::EndTag, 2);
      }
    }
    at_ = html_.size();
    return {};
  }

  // Everything left is text (plaintext).
  std::size_t skip_rest() {
    const std::size_t size = html_.size() - at_;
    at_ = html_.size();
    return size;
  }

 private:
  static Token text_token(std::string_view text) {
    Token token;
    token.kind = Token::Kind::Text;
    token.text = text;
    return token;
  }

  Token text_to_next_tag(std::size_t skip) {
    const std::size_t lt = html_.find('<', at_ + skip);
    const std::size_t end = lt == std::string_view::npos ? html_.size() : lt;
    const Token token = text_token(html_.substr(at_, end - at_));
    at_ = end;
    return token;
  }

  void skip_past(char c, std::size_t skip) {
    const std::size_t found = html_.find(c, at_ + skip);
    at_ = found == std::string_view::npos ? html_.size() : found + 1;
  }

  // "<!-->", "<!--->", "-->" and "--!>" all end a comment.
  void skip_comment() {
    const std::string_view body = html_.substr(at_ + 4);
    if (body.starts_with('>') || body.starts_with("->")) {
      at_ += 4 + (body[0] == '>' ? 1 : 2);
      return;
    }
    for (std::size_t dash = body.find("--"); dash != std::string_view::npos; dash = body.find("--", dash + 1)) {
      const std::string_view after = body.substr(dash + 2);
      if (after.starts_with('>') || after.starts_with("!>")) {
        at_ += 4 + dash + 2 + (after[0] == '>' ? 1 : 2);
        return;
      }
    }
    at_ = html_.size();
  }

  // A start or end tag from its "<"; the tokenizer's attribute states decide where ">"
  // is. A tag cut off by the end of the text is no token.
  Token tag(Token::Kind kind, std::size_t name_start) {
    std::size_t i = at_ + name_start;
    const std::size_t name_begin = i;
    while (i < html_.size() && !is_tag_blank(html_[i]) && html_[i] != '/' && html_[i] != '>') ++i;
    Token token;
    token.kind = kind;
    token.text = html_.substr(name_begin, i - name_begin);
    token.tag = gumbo_tagn_enum(token.text.data(), static_cast<unsigned>(token.text.size()));
    token.name = name_hash(token.text);
    const std::size_t attributes_begin = i;
    enum class State { BeforeName, Name, AfterName, BeforeValue, Unquoted } state = State::BeforeName;
    for (; i < html_.size(); ++i) {
      const char c = html_[i];
      if (c == '>') break;
      switch (state) {
        case State::BeforeName:
        case State::AfterName:
          if (c == '/') {
            token.self_closing = i + 1 < html_.size() && html_[i + 1] == '>';
            state = State::BeforeName;
          } else if (c == '=' && state == State::AfterName) {
            state = State::BeforeValue;
          } else if (!is_tag_blank(c)) {
            state = State::Name;
            ++token.attribute_count;
          }
          break;
        case State::Name:
          if (is_tag_blank(c)) state = State::AfterName;
          else if (c == '=') state = State::BeforeValue;
          else if (c == '/') --i, state = State::BeforeName;
          break;
        case State::BeforeValue:
          if (c == '"' || c == '\'') {
            const std::size_t close = html_.find(c, i + 1);
            if (close == std::string_view::npos) i = html_.size() - 1;
            else i = close;
            state = State::BeforeName;
          } else if (!is_tag_blank(c)) {
            state = State::Unquoted;
          }
          break;
        case State::Unquoted:
          if (is_tag_blank(c)) state = State::BeforeName;
          break;
      }
    }
    if (i >= html_.size()) {
      at_ = html_.size();
      return {};
    }
    token.attributes = html_.substr(attributes_begin, i - attributes_begin);
    at_ = i + 1;
    ++tags_;
    return token;
  }

  std::string_view html_;
  std::size_t at_ = 0;
  std::uint64_t tags_ = 0;
};

// Kinds of open elements whose topmost one the tree builder's walks look for.
enum Kind : std::uint8_t {
  kSpecialKind,
  kBoundaryKind,     // ends the default, list item and button scopes
  kListKind,         // ol and ul, which end the list item scope too
  kButtonKind,       // ends the button scope too
  kTableScopeKind,   // html, table and template
  kItemStopKind,     // special elements other than address, div and p
  kHeadingKind,
  kModeKind,         // decides the insertion mode
  kKindCount
};

using KindTable = std::array<std::uint16_t, GUMBO_TAG_LAST + 1>;

constexpr std::uint16_t bit(Kind kind) { return static_cast<std::uint16_t>(1u << kind); }

constexpr KindTable html_kinds() {
  KindTable kinds{};
  for (std::size_t tag = 0; tag < kinds.size(); ++tag) {
    const std::uint16_t f = kHtmlTagFlags[tag];
    std::uint16_t& k = kinds[tag];
    if (f & kSpecial) k |= bit(kSpecialKind);
    if (f & kScopeBoundary) k |= bit(kBoundaryKind);
    if (f & kHeading) k |= bit(kHeadingKind);
    if (f & kModeElement) k |= bit(kModeKind);
    if ((f & kSpecial) && tag != GUMBO_TAG_ADDRESS && tag != GUMBO_TAG_DIV && tag != GUMBO_TAG_P)
      k |= bit(kItemStopKind);
  }
  kinds[GUMBO_TAG_OL] |= bit(kListKind);
  kinds[GUMBO_TAG_UL] |= bit(kListKind);
  kinds[GUMBO_TAG_BUTTON] |= bit(kButtonKind);
  for (GumboTag tag : {GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE}) kinds[tag] |= bit(kTableScopeKind);
  return kinds;
}
constexpr KindTable kHtmlKinds = html_kinds();

// The stack of open elements and the list of active formatting elements as gumbo would
// keep them for the tokens seen so far, simplified mostly towards a deeper stack.
class StackModel {
 public:
  explicit StackModel(std::string_view html)
      : tokens_(html),
        copy_budget_(std::max(kCopyBytesFloor, kCopyBytesPerByte * html.size())),
        characters_(base::utf8::count_code_points(html)) {}

  // Follows the whole text; false as soon as the counted work passes the budget.
  bool within_budget() {
    if (too_long()) return false;
    push_html(GUMBO_TAG_HTML);
    push_html(GUMBO_TAG_BODY);
    for (;;) {
      const Token token = tokens_.next(!in_html_content());
      charge(1);
      switch (token.kind) {
        case Token::Kind::End:
          end_of_text();
          return !over_budget();
        case Token::Kind::Text: text(token.text); break;
        case Token::Kind::StartTag:
          check_attribute_names(token);
          start_tag(token);
          break;
        case Token::Kind::EndTag:
          check_attribute_names(token);
          end_tag(token);
          break;
      }
      if (over_budget()) return false;
    }
  }

  std::size_t depth() const { return stack_.size(); }
  std::size_t offset() const { return tokens_.offset(); }
  bool too_long() const { return characters_ + kTagSteps * tokens_.tags() > kParserSteps; }

 private:
  enum class Scope : std::uint8_t { Default, ListItem, Button, Table };

  struct Element {
    GumboTag tag;
    GumboNamespaceEnum ns;
    std::uint64_t name;
    std::int32_t entry;  // in the formatting list, or -1
    // A template's contents take the mode their first start tag calls for; a template
    // stands for that mode until then.
    GumboTag contents = GUMBO_TAG_TEMPLATE;
  };
  struct Entry {
    static constexpr std::int32_t kMarker = -2;
    std::int32_t element;  // stack position, -1 when closed, kMarker for a marker
    GumboTag tag;
    std::uint64_t name;
    std::uint64_t key;  // tag and attributes, for the Noah's ark clause
    std::size_t attribute_count;
    std::uint64_t copy_bytes;
  };

  void charge(std::uint64_t work) { cost_ += work; }
  bool over_budget() const { return cost_ > kParseBudget || copied_ > copy_budget_ || too_long(); }

  // Every attribute of a tag, end tags too, is checked against the earlier ones.
  void check_attribute_names(const Token& token) {
    const std::uint64_t count = token.attribute_count;
    if (count > 1) charge(kAttributePairWeight * (count * (count - 1) / 2));
  }

  void skip_raw_text(std::string_view name) { check_attribute_names(tokens_.skip_raw_text(name)); }

  // A formatting element copied into the tree.
  void copy(const Entry& entry) {
    charge(kCopyWeight);
    copied_ += entry.copy_bytes;
  }
  static std::uint64_t copy_bytes(const Token& token) {
    const std::uint64_t attributes = token.attributes.size();
    const std::uint64_t tags = 2 * token.text.size() + 5 + attributes + 3 * token.attribute_count;
    return kCopyNodeBytes + kCopyAttributeBytes * token.attribute_count + attributes + kCopyTextCopies * tags;
  }

  // ---- Elements

  static bool is_html(const Element& e, GumboTag tag) {
    return e.ns == GUMBO_NAMESPACE_HTML && e.tag == tag;
  }
  static std::uint16_t flags(const Element& e) {
    return e.ns == GUMBO_NAMESPACE_HTML ? kHtmlTagFlags[e.tag] : 0;
  }
  static bool is_integration_point(const Element& e) {
    return (e.ns == GUMBO_NAMESPACE_SVG && kSvgIntegrationPoints[e.tag]) ||
           (e.ns == GUMBO_NAMESPACE_MATHML && kMathIntegrationPoints[e.tag]);
  }
  static std::uint16_t kinds(const Element& e) {
    if (e.ns == GUMBO_NAMESPACE_HTML) return kHtmlKinds[e.tag];
    // Integration points are special and end scopes; other foreign elements are neither.
    if (is_integration_point(e)) return bit(kSpecialKind) | bit(kBoundaryKind) | bit(kItemStopKind);
    return 0;
  }

  // Keeps the position indexes in step with the stack.
  void index(std::size_t position) {
    const Element& e = stack_[position];
    const std::uint16_t k = kinds(e);
    for (std::size_t kind = 0; kind < kKindCount; ++kind)
      if (k & (1u << kind)) by_kind_[kind].push_back(static_cast<std::int32_t>(position));
    if (e.ns == GUMBO_NAMESPACE_HTML) by_tag_[e.tag].push_back(static_cast<std::int32_t>(position));
  }
  void unindex_top() { unindex_from(stack_.size() - 1); }
  // Before the stack changes from `position` up.
  void unindex_from(std::size_t position) {
    for (std::size_t i = stack_.size(); i-- > position;) {
      const Element& e = stack_[i];
      const std::uint16_t k = kinds(e);
      for (std::size_t kind = 0; kind < kKindCount; ++kind)
        if (k & (1u << kind)) by_kind_[kind].pop_back();
      if (e.ns == GUMBO_NAMESPACE_HTML) by_tag_[e.tag].pop_back();
    }
  }
  void index_from(std::size_t position) {
    for (std::size_t i = position; i < stack_.size(); ++i) index(i);
  }

  std::int32_t topmost(Kind kind) const { return by_kind_[kind].empty() ? -1 : by_kind_[kind].back(); }
  std::int32_t topmost(GumboTag tag) const { return by_tag_[tag].empty() ? -1 : by_tag_[tag].back(); }

  std::int32_t scope_end(Scope scope) const {
    switch (scope) {
      case Scope::Table: return topmost(kTableScopeKind);
      case Scope::ListItem: return std::max(topmost(kBoundaryKind), topmost(kListKind));
      case Scope::Button: return std::max(topmost(kBoundaryKind), topmost(kButtonKind));
      case Scope::Default: break;
    }
    return topmost(kBoundaryKind);
  }

  // The tree builder walks down from the top until it meets the element at `position`
  // or the stop before it; charges that walk. True when the element comes first.
  bool walk_reaches(std::int32_t position, std::int32_t stop) {
    charge(stack_.size() - static_cast<std::size_t>(std::max({position, stop, std::int32_t{0}})));
    return position >= 0 && position >= stop;
  }

  const Element& top() const { return stack_.back(); }
  bool top_is(GumboTag tag) const { return is_html(top(), tag); }

  bool in_html_content() const {
    return top().ns == GUMBO_NAMESPACE_HTML || is_integration_point(top());
  }

  // The position of the topmost HTML element with the tag when it is in the scope, else -1.
  std::int32_t find_in_scope(GumboTag tag, Scope scope) {
    const std::int32_t position = topmost(tag);
    return walk_reaches(position, scope_end(scope)) ? position : -1;
  }

  // The topmost table part, select or template.
  std::int32_t mode_element() const { return topmost(kModeKind); }

  // The insertion mode, by the mode element.
  GumboTag mode() const {
    const std::int32_t position = mode_element();
    if (position < 0) return GUMBO_TAG_BODY;
    const Element& e = stack_[position];
    return e.tag == GUMBO_TAG_TEMPLATE ? e.contents : e.tag;
  }

  // The mode a template's first start tag sets for its contents; the head elements
  // leave it open.
  static GumboTag template_contents_mode(GumboTag tag) {
    switch (tag) {
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_THEAD: return GUMBO_TAG_TABLE;
      case GUMBO_TAG_COL: return GUMBO_TAG_COLGROUP;
      case GUMBO_TAG_TR: return GUMBO_TAG_TBODY;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH: return GUMBO_TAG_TR;
      case GUMBO_TAG_BASE:
      case GUMBO_TAG_BASEFONT:
      case GUMBO_TAG_BGSOUND:
      case GUMBO_TAG_LINK:
      case GUMBO_TAG_META:
      case GUMBO_TAG_NOFRAMES:
      case GUMBO_TAG_SCRIPT:
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_TEMPLATE:
      case GUMBO_TAG_TITLE: return GUMBO_TAG_TEMPLATE;
      default: return GUMBO_TAG_BODY;
    }
  }

  void push(GumboTag tag, GumboNamespaceEnum ns, std::uint64_t name) {
    stack_.push_back({tag, ns, name, -1});
    index(stack_.size() - 1);
    if (ns == GUMBO_NAMESPACE_HTML && (kHtmlTagFlags[tag] & kMarker))
      entries_.push_back({Entry::kMarker, tag, 0, 0, 0, 0});
  }
  void push_html(GumboTag tag) { push(tag, GUMBO_NAMESPACE_HTML, 0); }
  void push(const Token& token) { push(token.tag, GUMBO_NAMESPACE_HTML, token.name); }

  void pop() {
    unindex_top();
    const Element element = stack_.back();
    stack_.pop_back();
    if (element.entry >= 0) entries_[element.entry].element = -1;
    if (flags(element) & kMarker) clear_to_last_marker();
    if (flags(element) & kModeElement) reset_mode();
  }

  // Leaving a table part, select or template resets the insertion mode by a walk down
  // the stack to the next such element or the body; from a select, on to the bottom.
  void reset_mode() {
    const std::int32_t next = mode_element();
    charge(stack_.size() - static_cast<std::size_t>(std::max(next, 1)));
    if (next > 0 && is_html(stack_[next], GUMBO_TAG_SELECT)) charge(static_cast<std::size_t>(next));
  }
  void pop_through(std::int32_t position) {
    while (static_cast<std::int32_t>(stack_.size()) > position) pop();
  }
  // Keeps the html element: it is never popped.
  void pop_until_top(auto stop) {
    while (stack_.size() > 1 && !stop(top())) pop();
  }

  void close_p() {
    if (const auto p = find_in_scope(GUMBO_TAG_P, Scope::Button); p >= 0) pop_through(p);
  }

  // ---- Active formatting elements

  bool is_marker(std::size_t i) const { return entries_[i].element == Entry::kMarker; }

  void clear_to_last_marker() {
    while (!entries_.empty()) {
      const Entry entry = entries_.back();
      entries_.pop_back();
      if (entry.element == Entry::kMarker) return;
      if (entry.element >= 0) stack_[entry.element].entry = -1;
    }
  }

  void remove_entry(std::size_t index) {
    if (entries_[index].element >= 0) stack_[entries_[index].element].entry = -1;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    charge(entries_.size() - index);
    for (std::size_t i = index; i < entries_.size(); ++i)
      if (entries_[i].element >= 0) stack_[entries_[i].element].entry = static_cast<std::int32_t>(i);
  }

  void push_formatting(const Token& token) {
    const std::uint64_t key = token.name ^ name_hash(token.attributes) * 31;
    int same = 0;
    std::size_t earliest = 0;
    for (std::size_t i = entries_.size(); i-- > 0 && !is_marker(i);) {
      charge(kNoahsArkWeight);
      if (entries_[i].tag != token.tag) continue;
      // At most every attribute of the entry looked up among the token's.
      charge(kAttributePairWeight * entries_[i].attribute_count * token.attribute_count);
      if (entries_[i].key == key) {
        ++same;
        earliest = i;
      }
    }
    if (same >= 3) remove_entry(earliest);
    push(token);
    stack_.back().entry = static_cast<std::int32_t>(entries_.size());
    entries_.push_back({static_cast<std::int32_t>(stack_.size() - 1), token.tag, token.name, key,
                        token.attribute_count, copy_bytes(token)});
  }

  bool formatting_open() const { return !entries_.empty() && !is_marker(entries_.size() - 1); }

  // Reopens the formatting elements that were closed implicitly since the last marker.
  void reconstruct() {
    if (!formatting_open()) return;
    charge(stack_.size() / kStackSearchShare);
    std::size_t i = entries_.size() - 1;
    if (entries_[i].element != -1) return;
    while (i > 0 && entries_[i - 1].element == -1) --i;
    for (; i < entries_.size(); ++i) {
      copy(entries_[i]);
      charge(stack_.size() / kStackSearchShare);
      push(entries_[i].tag, GUMBO_NAMESPACE_HTML, entries_[i].name);
      stack_.back().entry = static_cast<std::int32_t>(i);
      entries_[i].element = static_cast<std::int32_t>(stack_.size() - 1);
    }
  }

  // The last entry for the tag after the last marker, or -1.
  std::int32_t last_entry(GumboTag tag) {
    for (std::size_t i = entries_.size(); i-- > 0 && !is_marker(i);) {
      charge(1);
      if (entries_[i].tag == tag) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  // Takes one element out of the middle of the stack.
  void remove_from_stack(std::size_t position) {
    charge(stack_.size() - position);
    unindex_from(position);
    if (stack_[position].entry >= 0) entries_[stack_[position].entry].element = -1;
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(position));
    index_from(position);
    for (std::size_t i = position; i < stack_.size(); ++i)
      if (stack_[i].entry >= 0) entries_[stack_[i].entry].element = static_cast<std::int32_t>(i);
  }

  // The adoption agency for an end tag of a formatting element, in one round: the
  // element moves above the furthest block, and what lies between that is not a
  // formatting element leaves the stack.
  void adoption(const Token& token) {
    const std::int32_t found = last_entry(token.tag);
    if (found < 0) return any_other_end_tag(token);
    const std::int32_t position = entries_[found].element;
    charge(stack_.size() / kStackSearchShare);
    if (position < 0) return remove_entry(static_cast<std::size_t>(found));
    if (!walk_reaches(position, scope_end(Scope::Default))) return;
    // The furthest block: the lowest special element above the formatting element.
    const std::vector<std::int32_t>& special = by_kind_[kSpecialKind];
    const auto above = std::upper_bound(special.begin(), special.end(), position);
    if (above == special.end()) {
      pop_through(position);
      return remove_entry(static_cast<std::size_t>(found));
    }
    const auto block = static_cast<std::size_t>(*above);
    charge(block - static_cast<std::size_t>(position));
    unindex_from(static_cast<std::size_t>(position));
    const Element moved = stack_[position];
    auto write = static_cast<std::size_t>(position);
    for (auto i = static_cast<std::size_t>(position) + 1; i <= block; ++i) {
      if (i == block || stack_[i].entry >= 0) stack_[write++] = stack_[i];
      if (stack_[i].entry >= 0) copy(entries_[stack_[i].entry]);
    }
    copy(entries_[found]);
    stack_[write++] = moved;
    for (std::size_t i = block + 1; i < stack_.size(); ++i) stack_[write++] = stack_[i];
    stack_.resize(write);
    index_from(static_cast<std::size_t>(position));
    charge(stack_.size() - static_cast<std::size_t>(position));
    for (auto i = static_cast<std::size_t>(position); i < stack_.size(); ++i)
      if (stack_[i].entry >= 0) entries_[stack_[i].entry].element = static_cast<std::int32_t>(i);
  }

  // ---- Tokens

  void text(std::string_view text) {
    if (!in_html_content()) return;
    const GumboTag m = mode();
    if (m == GUMBO_TAG_SELECT) return;
    const bool in_table = m == GUMBO_TAG_TABLE || m == GUMBO_TAG_TR || (kHtmlTagFlags[m] & kTableSection);
    if (in_table) {
      if (text.find_first_not_of(" \t\n\f\r") == std::string_view::npos) return;
      foster_parenting();
    }
    reconstruct();
    if (formatting_open()) charge(text.size() * (stack_.size() / kStackSearchShare));
  }

  // What a table's mode sends on to the body rules may belong before the table: gumbo
  // looks for the last table and template for every such insertion.
  void foster_parenting() { charge(stack_.size() / kFosterSearchShare); }

  void start_tag(const Token& token) {
    if (in_html_content()) return html_start_tag(token);
    const Element& current = top();
    const bool breakout = (kHtmlTagFlags[token.tag] & kBreakout) ||
                          (token.tag == GUMBO_TAG_FONT && has_font_breakout_attribute(token.attributes));
    if (breakout) {
      pop_until_top([](const Element& e) { return e.ns == GUMBO_NAMESPACE_HTML || is_integration_point(e); });
      return html_start_tag(token);
    }
    if (!token.self_closing) push(token.tag, current.ns, token.name);
  }

  static bool has_font_breakout_attribute(std::string_view attributes) {
    return attributes.find("color") != std::string_view::npos ||
           attributes.find("face") != std::string_view::npos ||
           attributes.find("size") != std::string_view::npos;
  }

  void end_tag(const Token& token) {
    if (in_html_content()) return html_end_tag(token);
    for (auto i = static_cast<std::int32_t>(stack_.size()) - 1; i > 0; --i) {
      charge(1);
      if (stack_[i].ns == GUMBO_NAMESPACE_HTML) return html_end_tag(token);
      if (stack_[i].name == token.name) return pop_through(i);
    }
  }

  void html_start_tag(const Token& token) {
    const GumboTag tag = token.tag;
    const std::uint16_t f = kHtmlTagFlags[tag];
    GumboTag m = mode();
    if (m == GUMBO_TAG_TEMPLATE) m = stack_[mode_element()].contents = template_contents_mode(tag);
    if (m == GUMBO_TAG_SELECT) return select_start_tag(token);
    if (m == GUMBO_TAG_TABLE || m == GUMBO_TAG_TR || (kHtmlTagFlags[m] & kTableSection)) {
      if (table_start_tag(token)) return;
      foster_parenting();
    } else if (((m == GUMBO_TAG_TD || m == GUMBO_TAG_TH) && (f & kTablePart)) ||
               (m == GUMBO_TAG_CAPTION && ((f & kTablePart) || tag == GUMBO_TAG_TABLE))) {
      // A new cell, row or section closes the cell or caption.
      if (find_in_scope(m, Scope::Table) < 0) return;
      pop_through(mode_element());
      return html_start_tag(token);
    } else if (m == GUMBO_TAG_COLGROUP && tag != GUMBO_TAG_TEMPLATE) {
      if (tag == GUMBO_TAG_COL || !top_is(GUMBO_TAG_COLGROUP)) return;
      pop();
      return html_start_tag(token);
    }
    body_start_tag(token);
  }

  // Start tags in a table, a table section or a row; false for those that go into the
  // table's foster parent by the body rules.
  bool table_start_tag(const Token& token) {
    const GumboTag tag = token.tag;
    const GumboTag m = mode();
    const auto table_part = [&](GumboTag t) { return (kHtmlTagFlags[t] & kTablePart) != 0; };
    if (m == GUMBO_TAG_TR && table_part(tag)) {
      if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
        pop_through(mode_element() + 1);
        push(token);
        return true;
      }
      if (find_in_scope(GUMBO_TAG_TR, Scope::Table) >= 0) {
        pop_through(mode_element());
        html_start_tag(token);
      }
      return true;
    }
    if ((kHtmlTagFlags[m] & kTableSection) && table_part(tag)) {
      const std::int32_t section =
          std::max({topmost(GUMBO_TAG_TBODY), topmost(GUMBO_TAG_THEAD), topmost(GUMBO_TAG_TFOOT)});
      if (tag != GUMBO_TAG_TR && tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH &&
          !walk_reaches(section, scope_end(Scope::Table)))
        return true;
      pop_through(mode_element() + 1);
      if (tag == GUMBO_TAG_TR) {
        push(token);
      } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
        push_html(GUMBO_TAG_TR);
        html_start_tag(token);
      } else {
        pop();
        html_start_tag(token);
      }
      return true;
    }
    // In the table itself.
    switch (tag) {
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
        pop_until_table();
        push(token);
        return true;
      case GUMBO_TAG_COL:
        pop_until_table();
        push_html(GUMBO_TAG_COLGROUP);
        return true;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_TR:
        pop_until_table();
        push_html(GUMBO_TAG_TBODY);
        html_start_tag(token);
        return true;
      case GUMBO_TAG_TABLE:
        if (const auto table = find_in_scope(GUMBO_TAG_TABLE, Scope::Table); table >= 0) {
          pop_through(table);
          html_start_tag(token);
        }
        return true;
      case GUMBO_TAG_INPUT:
      case GUMBO_TAG_FORM:
        return true;
      default:
        return false;
    }
  }

  void pop_until_table() {
    pop_until_top([](const Element& e) {
      return is_html(e, GUMBO_TAG_TABLE) || is_html(e, GUMBO_TAG_TEMPLATE) || is_html(e, GUMBO_TAG_HTML);
    });
  }

  bool select_in_table() const {
    const std::vector<std::int32_t>& modes = by_kind_[kModeKind];
    if (modes.size() < 2) return false;
    const GumboTag below = stack_[modes[modes.size() - 2]].tag;
    return below != GUMBO_TAG_SELECT && below != GUMBO_TAG_TEMPLATE;
  }

  void select_start_tag(const Token& token) {
    switch (token.tag) {
      case GUMBO_TAG_OPTION:
        if (top_is(GUMBO_TAG_OPTION)) pop();
        return push(token);
      case GUMBO_TAG_OPTGROUP:
        if (top_is(GUMBO_TAG_OPTION)) pop();
        if (top_is(GUMBO_TAG_OPTGROUP)) pop();
        return push(token);
      case GUMBO_TAG_SELECT:
        return pop_through(mode_element());
      case GUMBO_TAG_TEMPLATE:
        return push(token);
      case GUMBO_TAG_SCRIPT:
        return skip_raw_text(token.text);
      default:
        break;
    }
    const bool table_tag = token.tag == GUMBO_TAG_TABLE || (kHtmlTagFlags[token.tag] & kTablePart);
    const bool leaves = token.tag == GUMBO_TAG_INPUT || token.tag == GUMBO_TAG_KEYGEN ||
                        token.tag == GUMBO_TAG_TEXTAREA || (table_tag && select_in_table());
    if (!leaves) return;
    pop_through(mode_element());
    html_start_tag(token);
  }

  void body_start_tag(const Token& token) {
    const GumboTag tag = token.tag;
    const std::uint16_t f = kHtmlTagFlags[tag];
    switch (tag) {
      case GUMBO_TAG_HTML:
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_FRAMESET:
        return look_for_template();  // then merged into the open ones, or ignored
      case GUMBO_TAG_HEAD:
        return;
      case GUMBO_TAG_A:
        // An open a is closed first, and taken out wherever the adoption left it.
        if (last_entry(GUMBO_TAG_A) >= 0) {
          adoption(token);
          if (const auto a = last_entry(GUMBO_TAG_A); a >= 0) {
            if (entries_[a].element >= 0) remove_from_stack(static_cast<std::size_t>(entries_[a].element));
            remove_entry(static_cast<std::size_t>(a));
          }
        }
        reconstruct();
        return push_formatting(token);
      case GUMBO_TAG_NOBR:
        reconstruct();
        charge(stack_.size());  // gumbo's check for these start tags goes through the whole stack
        if (find_in_scope(GUMBO_TAG_NOBR, Scope::Default) >= 0) {
          adoption(token);
          reconstruct();
        }
        return push_formatting(token);
      case GUMBO_TAG_BUTTON:
        charge(stack_.size());
        if (const auto button = find_in_scope(GUMBO_TAG_BUTTON, Scope::Default); button >= 0)
          pop_through(button);
        reconstruct();
        return push(token);
      case GUMBO_TAG_LI:
      case GUMBO_TAG_DD:
      case GUMBO_TAG_DT:
        close_list_item(tag);
        close_p();
        return push(token);
      case GUMBO_TAG_FORM: {
        // Inside a template every form opens; elsewhere only one at a time.
        look_for_template();
        const bool in_template = topmost(GUMBO_TAG_TEMPLATE) > 0;
        if (form_open_ && !in_template) return;
        close_p();
        if (!in_template) form_open_ = true;
        return push(token);
      }
      case GUMBO_TAG_ISINDEX:
        // gumbo's edition makes it a form of its own, closed at once: two looks for a
        // template and one for the form.
        look_for_template();
        if (form_open_) return;
        close_p();
        look_for_template();
        return charge(stack_.size());
      case GUMBO_TAG_PLAINTEXT: {
        close_p();
        push(token);
        const std::size_t rest = tokens_.skip_rest();
        if (formatting_open()) charge(rest * (stack_.size() / kStackSearchShare));
        return;
      }
      case GUMBO_TAG_SVG:
      case GUMBO_TAG_MATH:
        reconstruct();
        if (!token.self_closing)
          push(tag, tag == GUMBO_TAG_SVG ? GUMBO_NAMESPACE_SVG : GUMBO_NAMESPACE_MATHML, token.name);
        return;
      case GUMBO_TAG_OPTION:
      case GUMBO_TAG_OPTGROUP:
        if (top_is(GUMBO_TAG_OPTION)) pop();
        reconstruct();
        return push(token);
      case GUMBO_TAG_RB:
      case GUMBO_TAG_RTC:
      case GUMBO_TAG_RP:
      case GUMBO_TAG_RT:
        charge(stack_.size());
        if (find_in_scope(GUMBO_TAG_RUBY, Scope::Default) >= 0)
          pop_until_top([](const Element& e) { return (flags(e) & kImpliedEnd) == 0; });
        return push(token);
      case GUMBO_TAG_TEMPLATE:
        return push(token);
      default:
        break;
    }
    if (f & kTablePart) return;  // ignored outside tables
    if (f & kClosesP) {
      close_p();
      if ((f & kHeading) && (flags(top()) & kHeading)) pop();
    } else {
      reconstruct();
    }
    if (f & kRawText) return skip_raw_text(token.text);
    if (f & kVoid) return;
    if (f & kFormatting) return push_formatting(token);
    push(token);
  }

  // A new li closes the open one, a new dd or dt the open dd or dt, unless a special
  // element other than address, div and p stands between.
  void close_list_item(GumboTag tag) {
    const std::int32_t item = tag == GUMBO_TAG_LI
                                  ? topmost(GUMBO_TAG_LI)
                                  : std::max(topmost(GUMBO_TAG_DD), topmost(GUMBO_TAG_DT));
    if (walk_reaches(item, topmost(kItemStopKind))) pop_through(item);
  }

  void html_end_tag(const Token& token) {
    const GumboTag tag = token.tag;
    const std::uint16_t f = kHtmlTagFlags[tag];
    const GumboTag m = mode();
    const bool table_mode = m == GUMBO_TAG_TABLE || m == GUMBO_TAG_TR || (kHtmlTagFlags[m] & kTableSection);
    if (tag == GUMBO_TAG_TEMPLATE) return close_template();
    if (m == GUMBO_TAG_SELECT) {
      if (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP) {
        if (top_is(GUMBO_TAG_OPTION)) pop();
        if (tag == GUMBO_TAG_OPTGROUP && top_is(GUMBO_TAG_OPTGROUP)) pop();
      } else if (tag == GUMBO_TAG_SELECT || ((tag == GUMBO_TAG_TABLE || (f & kTablePart)) && select_in_table())) {
        pop_through(mode_element());
        if (tag != GUMBO_TAG_SELECT) html_end_tag(token);
      }
      return;
    }
    if (table_mode || m == GUMBO_TAG_TD || m == GUMBO_TAG_TH || m == GUMBO_TAG_CAPTION ||
        m == GUMBO_TAG_COLGROUP) {
      if (tag == GUMBO_TAG_TABLE || (f & kTablePart)) {
        // Closes the innermost table part of that name, or the whole table.
        if (const auto part = find_in_scope(tag, Scope::Table); part >= 0) pop_through(part);
        return;
      }
      if (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML) return charge(1);
    }
    switch (tag) {
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_HTML:
        return charge(stack_.size());  // a body in scope, that is anywhere
      case GUMBO_TAG_P:
        return close_p();
      case GUMBO_TAG_LI:
        if (const auto li = find_in_scope(GUMBO_TAG_LI, Scope::ListItem); li >= 0) pop_through(li);
        return;
      case GUMBO_TAG_FORM:
        // The form leaves the stack wherever it is, found from the bottom.
        look_for_template();
        charge(stack_.size());
        form_open_ = false;
        return;
      case GUMBO_TAG_BR:
        return reconstruct();
      default:
        break;
    }
    if (f & kHeading) {
      const std::int32_t heading = topmost(kHeadingKind);
      if (walk_reaches(heading, scope_end(Scope::Default))) pop_through(heading);
      return;
    }
    if (f & kFormatting) return adoption(token);
    if (f & kBlockEnd) {
      if (const auto block = find_in_scope(tag, Scope::Default); block >= 0) pop_through(block);
      return;
    }
    any_other_end_tag(token);
  }

  // Closes the innermost template wherever it is, whatever the mode.
  void close_template() {
    look_for_template();
    if (const std::int32_t position = topmost(GUMBO_TAG_TEMPLATE); position > 0) pop_through(position);
  }

  // Whether a template is open: a walk down to the topmost one.
  void look_for_template() {
    charge(stack_.size() - static_cast<std::size_t>(std::max(topmost(GUMBO_TAG_TEMPLATE), 0)));
  }

  // At the end of the text every open template is closed in turn, and each time the
  // whole stack is checked for elements left open.
  void end_of_text() {
    for (std::int32_t position = topmost(GUMBO_TAG_TEMPLATE); position > 0;
         position = topmost(GUMBO_TAG_TEMPLATE)) {
      charge(kEndCheckWeight * stack_.size());
      pop_through(position);
    }
    charge(kEndCheckWeight * stack_.size());
  }

  // Closes the element unless a special element stands above it. gumbo matches an end
  // tag of a tag it has no enum for with any such element.
  void any_other_end_tag(const Token& token) {
    const std::int32_t position = topmost(token.tag);
    if (walk_reaches(position, topmost(kSpecialKind)) && position > 0) pop_through(position);
  }

  TagScanner tokens_;
  std::vector<Element> stack_;
  std::array<std::vector<std::int32_t>, kKindCount> by_kind_;  // positions, bottom to top
  std::array<std::vector<std::int32_t>, GUMBO_TAG_LAST + 1> by_tag_;  // of HTML elements
  std::vector<Entry> entries_;
  bool form_open_ = false;
  std::uint64_t cost_ = 0;
  std::uint64_t copied_ = 0;  // bytes the copies of formatting elements add
  std::uint64_t copy_budget_;
  std::uint64_t characters_;
};

}  // namespace

std::optional<std::string> parse_cost_refusal(std::string_view html) {
  StackModel model(html);
  if (model.within_budget()) return std::nullopt;
  if (model.too_long())
    return fmt::format("too long to parse: more than {} characters and tags (a tag counts {} besides its characters)",
                       kParserSteps, kTagSteps);
  return fmt::format("elements nested or reopened too often to parse (stopped at byte {} with {} open)",
                     model.offset(), model.depth());
}

}  // namespace tavrolin::html
