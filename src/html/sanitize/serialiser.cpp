#include "html/sanitize/serialiser.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/text.hpp"
#include "base/text_writer.hpp"
#include "html/sanitize/tag_set.hpp"

namespace tavrolin::html {

namespace {

// HTML elements written without end tag and without children.
constexpr TagSet kVoidElements = tag_set({
    GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
    GUMBO_TAG_COL, GUMBO_TAG_EMBED, GUMBO_TAG_FRAME, GUMBO_TAG_HR, GUMBO_TAG_IMG,
    GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK, GUMBO_TAG_META, GUMBO_TAG_PARAM,
    GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR,
});

// HTML elements whose text is written as it stands; noscript because scripting is on.
constexpr TagSet kRawTextParents = tag_set({
    GUMBO_TAG_STYLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED,
    GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_PLAINTEXT,
});

struct Escape {
  std::string_view from;
  std::string_view to;
};
constexpr std::array<Escape, 4> kTextEscapes{{
    {"&", "&amp;"}, {"\u00A0", "&nbsp;"}, {"<", "&lt;"}, {">", "&gt;"}}};
constexpr std::array<Escape, 3> kAttributeEscapes{{
    {"&", "&amp;"}, {"\u00A0", "&nbsp;"}, {"\"", "&quot;"}}};

using Out = base::text::Writer;

// The bytes where a run of plain text ends: the first bytes of the texts an escape table
// replaces, and the NUL that ends gumbo's strings (gumbo's text holds no NUL of its own).
template <std::size_t N>
constexpr std::array<bool, 256> run_ends(const std::array<Escape, N>& escapes) {
  std::array<bool, 256> ends{};
  ends[0] = true;
  for (const Escape& e : escapes) ends[static_cast<unsigned char>(e.from[0])] = true;
  return ends;
}
constexpr auto kTextRunEnds = run_ends(kTextEscapes);
constexpr auto kAttributeRunEnds = run_ends(kAttributeEscapes);

// Copies gumbo's NUL-terminated text to out in runs between the bytes that may start
// an escape. Comparing with an escape reads at most one byte past the matched first
// byte, and that byte is at most the NUL.
template <std::size_t N>
void append_escaped(Out& out, const char* text, const std::array<Escape, N>& escapes,
                    const std::array<bool, 256>& run_end) {
  const char* run = text;
  const char* p = text;
  for (;;) {
    while (!run_end[static_cast<unsigned char>(*p)]) ++p;
    if (*p == '\0') break;
    bool replaced = false;
    for (const Escape& e : escapes) {
      if (std::char_traits<char>::compare(p, e.from.data(), e.from.size()) == 0) {
        out.append(run, p);
        out += e.to;
        p += e.from.size();
        run = p;
        replaced = true;
        break;
      }
    }
    if (!replaced) ++p;  // the lead byte of some other character
  }
  out.append(run, p);
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// A name as the tokenizer stores it: ASCII upper case lowered and NUL replaced.
template <class Text>
void append_tokenized_name(Text& out, std::string_view name) {
  for (const char c : name) {
    if (c == '\0')
      out += kReplacementCharacter;
    else
      out += base::text::ascii_lower(c);
  }
}

// An unknown tag's name as the tokenizer stored it, from the start tag's text in the page.
// That text can begin with an end tag the tokenizer ignored ("</><my-card>"): the tag
// begins at the first "<" before a letter.
void append_unknown_tag_name(Out& out, const GumboStringPiece& original) {
  std::string_view tag(original.data == nullptr ? "" : original.data, original.length);
  for (std::size_t lt = tag.find('<'); lt != std::string_view::npos; lt = tag.find('<', lt + 1)) {
    if (lt + 1 < tag.size() && base::text::is_ascii_alpha(tag[lt + 1])) {
      tag.remove_prefix(lt + 1);
      break;
    }
  }
  append_tokenized_name(out, tag.substr(0, tag.find_first_of("\t\n\f\r />")));
}

// gumbo's names of the tags it knows, measured once.
const std::array<std::string_view, GUMBO_TAG_LAST>& tag_names() {
  static const auto names = [] {
    std::array<std::string_view, GUMBO_TAG_LAST> names{};
    for (int tag = 0; tag < GUMBO_TAG_LAST; ++tag)
      names[tag] = gumbo_normalized_tagname(static_cast<GumboTag>(tag));
    return names;
  }();
  return names;
}

// Writes the element's qualified name as the parser stored it.
void append_element_name(Out& out, const GumboElement& element, const SourceText& source) {
  const std::size_t start = out.size();
  if (element.tag == GUMBO_TAG_UNKNOWN)
    append_unknown_tag_name(out, source.original(element.original_tag));
  else
    out += tag_names()[element.tag];
  if (element.tag_namespace != GUMBO_NAMESPACE_SVG) return;
  // SVG keeps the mixed case of its own names (foreignObject, clipPath, ...).
  const GumboStringPiece lowered{out.data() + start, out.size() - start};
  if (const char* svg_name = gumbo_normalize_svg_tagname(&lowered)) {
    out.resize(start);
    out += svg_name;
  }
}

// The attribute's name where it is not gumbo's: repaired, or with replaced digits written
// back. gumbo keeps the name of a repeated attribute without value in its buffer and puts
// it in front of the next attribute's name ("<input disabled disabled type=x>" gives
// "disabledtype"); its source text then spans both names. The name is the last of them,
// as the tokenizer lowers it.
std::optional<std::string> own_attribute_name(const GumboAttribute& attribute, const SourceText& source) {
  // gumbo drops a NUL that begins a name, so a name of a NUL alone is empty; the
  // tokenizer's name is U+FFFD, and a tag holds it once.
  if (attribute.name[0] == '\0') return std::string(kReplacementCharacter);
  const GumboStringPiece piece = source.original(attribute.original_name);
  const std::string_view written(piece.data, piece.length);
  const std::size_t cut = written.find_last_of("\t\n\f\r /");
  std::string name;
  if (!written.empty() && cut != std::string_view::npos) {
    append_tokenized_name(name, written.substr(cut + 1));
    return name;
  }
  if (!source.replaced_any() || std::strstr(attribute.name, "&#") == nullptr) return std::nullopt;
  name = attribute.name;
  source.restore(name, attribute.original_name.data, true);
  return name;
}

void append_attribute(Out& out, std::string_view name, const GumboAttribute& attribute) {
  out += ' ';
  switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_NONE: break;
    case GUMBO_ATTR_NAMESPACE_XLINK: out += "xlink:"; break;
    case GUMBO_ATTR_NAMESPACE_XML: out += "xml:"; break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      if (name != "xmlns") out += "xmlns:";
      break;
  }
  out += name;
  out += "=\"";
  append_escaped(out, attribute.value, kAttributeEscapes, kAttributeRunEnds);
  out += '"';
}

void append_attributes(Out& out, const GumboVector& attributes, const SourceText& source) {
  // The first of two attributes of one name wins. gumbo keeps names apart itself, but once
  // a name needed repairing, later attributes can repeat it: from there on the names
  // written are kept.
  const auto attribute_at = [&](unsigned i) -> const GumboAttribute& {
    return *static_cast<const GumboAttribute*>(attributes.data[i]);
  };
  std::optional<std::unordered_set<std::string>> written;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const GumboAttribute& attribute = attribute_at(i);
    std::optional<std::string> own = own_attribute_name(attribute, source);
    if (!own && !written) {
      append_attribute(out, attribute.name, attribute);
      continue;
    }
    if (!written) {
      written.emplace();
      // Every earlier name was gumbo's.
      for (unsigned k = 0; k < i; ++k) written->emplace(attribute_at(k).name);
    }
    const auto [at, fresh] = written->insert(own ? std::move(*own) : std::string(attribute.name));
    if (fresh) append_attribute(out, *at, attribute);
  }
}

// HTML elements whose text gumbo keeps as written: the raw text ones but noscript, which
// gumbo parses as markup.
constexpr TagSet kLiteralTextParents = [] {
  TagSet set = kRawTextParents;
  set[GUMBO_TAG_NOSCRIPT] = false;
  return set;
}();

// Whether gumbo kept some of a text as written: all of it in a raw text element, CDATA
// sections in SVG and MathML.
bool kept_as_written(const GumboText& text, const GumboNode& parent) {
  if (parent.type != GUMBO_NODE_ELEMENT && parent.type != GUMBO_NODE_TEMPLATE) return false;
  if (parent.v.element.tag_namespace == GUMBO_NAMESPACE_HTML) return kLiteralTextParents[parent.v.element.tag];
  const std::string_view source(text.original_text.data, text.original_text.length);
  return source.find("<![CDATA[") != std::string_view::npos;
}

const GumboVector& children_of(const GumboNode& node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

bool is_html(const GumboNode& node, const TagSet& tags) {
  return (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) &&
         node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML && tags[node.v.element.tag];
}

// The text of a node that gumbo keeps as written, with replaced digits written back into
// room when there are any.
const char* as_written(const GumboText& text, const SourceText& source, std::string& room) {
  if (!source.replaced_any() || std::strstr(text.text, "&#") == nullptr) return text.text;
  room = text.text;
  source.restore(room, text.original_text.data, false);
  return room.c_str();
}

}  // namespace

void serialize_children(const GumboNode& document, std::string& text, const SourceText& source) {
  Out out(text);
  std::string room;
  struct Open {
    const GumboNode* node;
    unsigned next_child;
    bool raw_text;
  };
  std::vector<Open> open{{&document, 0, false}};
  while (!open.empty()) {
    Open& parent = open.back();
    const GumboVector& children = children_of(*parent.node);
    if (parent.next_child == children.length) {
      if (parent.node != &document) {
        out += "</";
        append_element_name(out, parent.node->v.element, source);
        out += '>';
      }
      open.pop_back();
      continue;
    }
    const auto& child = *static_cast<const GumboNode*>(children.data[parent.next_child++]);
    switch (child.type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = child.v.element;
        out += '<';
        append_element_name(out, element, source);
        append_attributes(out, element.attributes, source);
        out += '>';
        if (!is_html(child, kVoidElements)) open.push_back({&child, 0, is_html(child, kRawTextParents)});
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE: {
        const bool as_it_stands = source.replaced_any() && kept_as_written(child.v.text, *parent.node);
        const char* text = as_it_stands ? as_written(child.v.text, source, room) : child.v.text.text;
        if (parent.raw_text)
          out += text;
        else
          append_escaped(out, text, kTextEscapes, kTextRunEnds);
        break;
      }
      case GUMBO_NODE_COMMENT:
        out += "<!--";
        out += as_written(child.v.text, source, room);
        out += "-->";
        break;
      case GUMBO_NODE_DOCUMENT: break;
    }
  }
}

}  // namespace tavrolin::html
