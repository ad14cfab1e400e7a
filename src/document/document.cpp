#include "document/document.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "xml/xml.hpp"

namespace tavrolin::document {

using package::add_content;
using package::get_content;
using package::get_content_by_content_type;
using package::part_kinds;
using package::remove_content;
using package::require_utf8;

namespace {

using package::kContentTypesPart;
using package::kMainDocumentPart;
using package::kMainDocumentRelsPart;
using package::kMainDocumentType;
using package::kPackageRelsPart;
using package::kStylesPart;
using ::tavrolin::base::text::replace_all;

constexpr std::array<std::string_view, 3> kStyleTypes{"character", "paragraph", "table"};

// "${" then the name, where markup may stand after the "$" or inside the name (the pattern
// spells the delimiters out). Compiled once: the pattern never changes. Latin-1 mode
// matches byte for byte, which on UTF-8 text gives the same matches (every byte the
// pattern names is ASCII) and stays well defined on any bytes.
const RE2& placeholder_pattern() {
  static const RE2 pattern = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return RE2(R"(\$(?:\{|[^\{\$]*>\{)[^\}\$]*\})", options);
  }();
  return pattern;
}

// Calls on_match(offset, match) for each placeholder match, leftmost first, without
// overlaps.
template <typename OnMatch>
void for_each_placeholder(std::string_view text, OnMatch&& on_match) {
  const RE2& pattern = placeholder_pattern();
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos < text.size() &&
         pattern.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto offset = static_cast<std::size_t>(match.data() - text.data());
    on_match(offset, std::string_view(match.data(), match.size()));
    pos = offset + match.size();  // a match is never empty
  }
}

// Index just past the markup that starts at text[lt] == '<', or npos when it does not
// close within the text. A ">" inside a quoted attribute value does not close a tag.
std::size_t markup_end(std::string_view text, std::size_t lt) {
  const auto closed_by = [&](std::string_view open, std::string_view close) {
    const std::size_t end = text.find(close, lt + open.size());
    return end == std::string_view::npos ? end : end + close.size();
  };
  const std::string_view rest = text.substr(lt);
  if (rest.starts_with("<!--")) return closed_by("<!--", "-->");
  if (rest.starts_with("<![CDATA[")) return closed_by("<![CDATA[", "]]>");
  if (rest.starts_with("<?")) return closed_by("<?", "?>");
  char quote = 0;
  for (std::size_t i = lt + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

using base::text::is_blank;

// Whether the markup is the start tag of a w:t element.
bool is_text_start_tag(std::string_view tag) {
  return tag.size() >= 5 && tag.starts_with("<w:t") && (is_blank(tag[4]) || tag[4] == '>');
}

// Where the value of the tag's xml:space attribute starts (just after its quote) and the
// quote character; npos when the tag has none.
std::pair<std::size_t, char> xml_space_value(std::string_view tag) {
  for (std::size_t at = tag.find("xml:space"); at != std::string_view::npos;
       at = tag.find("xml:space", at + 1)) {
    if (!is_blank(tag[at - 1])) continue;
    std::size_t i = at + 9;
    while (i < tag.size() && is_blank(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && is_blank(tag[i])) ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) return {i + 1, tag[i]};
  }
  return {std::string_view::npos, 0};
}

bool preserves_space(std::string_view tag) {
  const auto [value, quote] = xml_space_value(tag);
  return value != std::string_view::npos && tag.substr(value).starts_with("preserve") &&
         tag.substr(value + 8).starts_with(quote);
}

// The name of a start or end tag ("<w:t ...>", "</w:t>" give "w:t").
std::string_view tag_name(std::string_view tag) {
  const std::size_t from = tag.starts_with("</") ? 2 : 1;
  std::size_t to = from;
  while (to < tag.size() && !is_blank(tag[to]) && tag[to] != '>' && tag[to] != '/') ++to;
  return tag.substr(from, to - from);
}

// Elements that are more than formatting around a run's text: paragraphs and what holds
// them, breaks, tabs, symbols, pictures, fields, notes, links, deleted text. A placeholder
// split by the word processor has none of them inside it; taking their markup out would
// lose them (a table between "US$" and a later "{...}" became text of one paragraph).
constexpr std::array<std::string_view, 27> kContentElements{
    "w:p", "w:tbl", "w:tr", "w:tc", "w:sectPr", "w:txbxContent", "w:sdt", "w:sdtContent",
    "w:drawing", "w:pict", "w:object", "mc:AlternateContent",
    "w:br", "w:cr", "w:tab", "w:ptab", "w:sym", "w:softHyphen", "w:noBreakHyphen",
    "w:fldChar", "w:fldSimple", "w:instrText", "w:delText", "w:hyperlink",
    "w:footnoteReference", "w:endnoteReference", "w:commentReference"};

// What taking the markup out of a match did.
struct Unmarked {
  // A removed tag was a w:t start tag that kept its blanks (xml:space="preserve").
  bool removed_preserve = false;
  // The removed tags close some elements and open as many of the same names, innermost
  // first (</w:t></w:r><w:r><w:t>), so the end tags after the match close what was open
  // before it; they declare no namespace that the elements after the match may use; and
  // they hold no content element and no CDATA, whose text would go with them. Otherwise
  // the match is left as it is.
  bool keeps_part = true;
};

// Appends the text with every tag, comment and declaration left out. Entity references
// are text and stay as written. Markup that does not close inside the text is kept, so
// no half tag is ever taken out.
Unmarked append_without_markup(std::string_view text, std::string& out) {
  Unmarked result;
  std::vector<std::string_view> closed;  // elements open before the text, innermost first
  std::vector<std::string_view> opened;  // elements the text opens and leaves open
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    const std::size_t end = markup_end(text, lt);
    if (end == std::string_view::npos) break;
    const std::string_view tag = text.substr(lt, end - lt);
    if (is_text_start_tag(tag) && preserves_space(tag)) result.removed_preserve = true;
    const bool element_tag = tag.size() > 1 && tag[1] != '!' && tag[1] != '?';
    if (tag.starts_with("<![CDATA[") ||
        (element_tag && std::ranges::find(kContentElements, tag_name(tag)) != kContentElements.end()) ||
        (element_tag && tag[1] != '/' && tag.find("xmlns") != std::string_view::npos)) {
      result.keeps_part = false;
    } else if (tag.starts_with("</")) {
      if (opened.empty()) {
        closed.push_back(tag_name(tag));
      } else {
        if (opened.back() != tag_name(tag)) result.keeps_part = false;
        opened.pop_back();
      }
    } else if (element_tag && !tag.ends_with("/>")) {
      opened.push_back(tag_name(tag));
    }
    out.append(text, i, lt - i);
    i = end;
  }
  out.append(text.substr(i));
  result.keeps_part =
      result.keeps_part && std::equal(closed.begin(), closed.end(), opened.rbegin(), opened.rend());
  return result;
}

// Where character data stands in a part, found left to right: the placeholder pattern
// also matches from a "$" inside a tag (an attribute value "Price ($)"), which is no
// document text.
class MarkupScan {
 public:
  explicit MarkupScan(std::string_view text) : text_(text) {}

  // Whether the byte at `at` stands in markup; `at` never decreases between calls.
  bool in_markup(std::size_t at) {
    while (at >= markup_end_) {
      const std::size_t lt = text_.find('<', markup_end_);
      if (lt == std::string_view::npos || lt > at) return false;
      markup_start_ = lt;
      markup_end_ = markup_end(text_, lt);  // npos: markup to the end
    }
    return at >= markup_start_;
  }

 private:
  std::string_view text_;
  std::size_t markup_start_ = 0;
  std::size_t markup_end_ = 0;  // end of the last markup found
};

// Gives the w:t element whose text ends `out` xml:space="preserve". Text that moved in
// from a run that kept its blanks ("${first_name} ") would lose them otherwise.
void preserve_space_of_last_text(std::string& out) {
  const std::size_t lt = out.rfind('<');
  if (lt == std::string::npos) return;
  const std::size_t end = markup_end(out, lt);
  if (end == std::string::npos) return;
  const std::string_view tag = std::string_view(out).substr(lt, end - lt);
  if (!is_text_start_tag(tag) || tag.ends_with("/>")) return;
  const auto [value, quote] = xml_space_value(tag);
  if (value == std::string_view::npos) {
    out.insert(end - 1, " xml:space=\"preserve\"");
  } else if (!preserves_space(tag)) {
    const std::size_t close = tag.find(quote, value);
    out.replace(lt + value, close - value, "preserve");
  }
}

void erase_all(std::string& text, std::string_view what) {
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) text.erase(at, what.size());
}

// Where the package keeps a part's relationships: "_rels/<file>.rels" in the part's folder.
std::string relationships_part_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::size_t file = slash == std::string_view::npos ? 0 : slash + 1;
  return fmt::format("{}_rels/{}.rels", part.substr(0, file), part.substr(file));
}

// Visits every content part: kinds in their fixed order, parts in the order the content
// types list them, absent parts skipped, a part listed twice visited twice.
template <typename Visit>
void for_each_content_part(const PackageParts& parts, Visit&& visit) {
  for (const std::string& kind : part_kinds()) {
    for (const std::string& name : get_content_by_content_type(parts, kind)) {
      const std::string* bytes = get_content(parts, name);
      if (bytes == nullptr) continue;
      visit(kind, name, require_utf8(*bytes));
    }
  }
}

}  // namespace

Docx open_document(PackageParts parts) {
  Docx doc{.files = std::move(parts)};
  ensure_document_xml(doc.files);
  normalize_placeholders(doc.files);
  return doc;
}

void ensure_document_xml(PackageParts& parts) {
  if (get_content(parts, kMainDocumentPart) != nullptr) return;
  LOG_INFO(base::log::kXml, "document.xml not found, generate it from existing content:");

  const std::string* content_types_bytes = get_content(parts, kContentTypesPart);
  if (content_types_bytes == nullptr) return;
  const std::string content_types(require_utf8(*content_types_bytes));

  const auto main_parts = xml::get_attribute_values_where(content_types, "//Override", "PartName",
                                                          "ContentType", kMainDocumentType);
  if (!main_parts) return;
  if (main_parts->front().empty()) base::fatal("main document Override with an empty PartName");
  const std::string old_name = package::part_name_key(main_parts->front());

  const std::string* old_bytes = get_content(parts, old_name);
  if (old_bytes == nullptr) return;
  add_content(parts, kMainDocumentPart, *old_bytes);
  remove_content(parts, old_name);

  const std::string old_rels = relationships_part_of(old_name);
  if (const std::string* rels = get_content(parts, old_rels)) {
    add_content(parts, kMainDocumentRelsPart, *rels);
    remove_content(parts, old_rels);
  }

  add_content(parts, kContentTypesPart, replace_all(content_types, old_name, kMainDocumentPart));

  // The package relationship still targets the old name; left so, the saved package would
  // have no reachable main part and no reader could open it. Bytes are replaced as they
  // are, so a relationships part in another encoding is left alone rather than refused.
  if (const std::string* package_rels = get_content(parts, kPackageRelsPart)) {
    std::string retargeted = replace_all(*package_rels, old_name, kMainDocumentPart);
    if (retargeted != *package_rels)
      add_content(parts, kPackageRelsPart, std::move(retargeted));
  }
}

std::string fix_split_placeholders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  MarkupScan scan(text);
  for_each_placeholder(text, [&](std::size_t offset, std::string_view match) {
    // A match without markup needs no repair; one that starts in markup is none.
    if (match.find('<') == std::string_view::npos || scan.in_markup(offset)) return;
    out.append(text, copied, offset - copied);
    const std::size_t start = out.size();
    const Unmarked unmarked = append_without_markup(match, out);
    if (!unmarked.keeps_part) {
      out.resize(start);
      out += match;
    } else if (unmarked.removed_preserve) {
      // The text tag that holds the placeholder ends before the match.
      std::string moved = out.substr(start);
      out.resize(start);
      preserve_space_of_last_text(out);
      out += moved;
    }
    copied = offset + match.size();
  });
  out.append(text.substr(copied));
  return out;
}

void normalize_placeholders(PackageParts& parts) {
  for_each_content_part(parts, [&](const std::string&, const std::string& name,
                                   std::string_view text) {
    add_content(parts, name, fix_split_placeholders(text));
  });
}

std::vector<std::string> extract_placeholders(std::string_view text) {
  std::vector<std::string> names;
  for_each_placeholder(text, [&](std::size_t, std::string_view match) {
    // Markup left in a match after the repair: a "$" that was no document text, or a
    // placeholder whose repair would have broken the part.
    if (match.find('<') != std::string_view::npos) return;
    std::string name(match);
    erase_all(name, kPlaceholderStart);
    erase_all(name, kPlaceholderEnd);
    names.push_back(std::move(name));
  });
  return names;
}

void strip_newlines(PackageParts& parts) {
  for_each_content_part(parts, [&](const std::string&, const std::string& name,
                                   std::string_view text) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      // Nothing to remove: the part's own bytes go back to the store, uncopied.
      add_content(parts, name, parts.find(name)->second.take());
      return;
    }
    // One pass that copies the runs between line feeds whole: drops every LF and the CR
    // right before one; any other CR stays.
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (; lf != std::string_view::npos; lf = text.find('\n', from)) {
      const std::size_t end = lf > from && text[lf - 1] == '\r' ? lf - 1 : lf;
      out.append(text, from, end - from);
      from = lf + 1;
    }
    out.append(text, from);
    add_content(parts, name, std::move(out));
  });
}

NameLists get_styles(const PackageParts& parts) {
  NameLists styles;
  const std::string* bytes = get_content(parts, kStylesPart);
  if (bytes == nullptr) return styles;
  const std::string_view text = require_utf8(*bytes);
  for (std::string_view type : kStyleTypes) {
    auto ids = xml::get_attribute_values_where(text, "//w:style", "w:styleId", "w:type", type);
    styles.emplace(type, ids ? std::move(*ids) : std::vector<std::string>{});
  }
  return styles;
}

NameLists get_variables(const PackageParts& parts) {
  NameLists variables;
  for (const std::string& kind : part_kinds()) variables.emplace(kind, std::vector<std::string>{});
  for_each_content_part(parts, [&](const std::string& kind, const std::string&,
                                   std::string_view text) {
    auto& names = variables[kind];
    for (std::string& name : extract_placeholders(text)) names.push_back(std::move(name));
  });
  return variables;
}

void insert_content(PackageParts& parts, std::string_view content) {
  const std::string* bytes = get_content(parts, kMainDocumentPart);
  if (bytes == nullptr) return;
  // The body's own section properties may be left out (the last section then has the
  // defaults); the pages then go where they would stand before them, at the body's end.
  auto inserted = xml::insert_xml_content(require_utf8(*bytes), content,
                                          {{"before", "//w:body/w:sectPr[position()=last()]"},
                                           {"append", "//w:body"}});
  if (inserted) add_content(parts, kMainDocumentPart, std::move(*inserted));
}

}  // namespace tavrolin::document
