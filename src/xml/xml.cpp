#include "xml/xml.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/text_writer.hpp"
#include "base/utf8.hpp"
#include "xml/tree.hpp"

namespace tavrolin::xml {

namespace tree {

namespace {

// Keeps every text node (whitespace-only and top-level ones too), comments and processing
// instructions, CR LF and raw attribute whitespace; references are decoded by us, in one
// pass. The declaration is cut off before parsing and kept as written.
constexpr unsigned kParseFlags =
    (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi |
     pugi::parse_cdata | pugi::parse_fragment) &
    ~pugi::parse_escapes & ~pugi::parse_eol & ~pugi::parse_wconv_attribute &
    ~pugi::parse_declaration;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

using base::text::is_blank;

[[noreturn]] void xml_syntax_error(std::string_view description, std::size_t offset) {
  base::fatal(fmt::format("Syntax Error in XML: {} at offset {}", description, offset));
}

// pugixml takes a NUL byte for the end of the text and silently drops what follows it;
// XML has no NUL, so it is a syntax error.
void reject_nul(std::string_view text, std::size_t base) {
  if (auto at = text.find('\0'); at != std::string_view::npos)
    xml_syntax_error("NUL character", base + at);
}

// A character reference at the start of s ("&#...;" or "&#x...;"): its code point and
// length. References to NUL, surrogates or beyond U+10FFFF are left as written.
bool character_reference(std::string_view s, std::uint32_t& cp, std::size_t& length) {
  if (s.size() < 4 || s[1] != '#') return false;
  const bool hex = s[2] == 'x';
  std::size_t i = hex ? 3 : 2;
  const std::size_t first_digit = i;
  std::uint32_t value = 0;
  for (; i < s.size() && s[i] != ';'; ++i) {
    const char c = s[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) return false;
  }
  if (i == first_digit || i == s.size()) return false;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
  cp = value;
  length = i + 1;
  return true;
}

struct NamedEntity {
  std::string_view text;
  char character;
};
constexpr std::array<NamedEntity, 5> kNamedEntities{{
    {"&gt;", '>'}, {"&lt;", '<'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}}};

// Standard XML: every reference is decoded once, so "&#38;lt;" stays the text "&lt;".
// Anything that is not a known reference stays as written.
std::string decode_references(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(raw.substr(i, amp - i));
    const std::string_view rest = raw.substr(amp);
    std::uint32_t cp = 0;
    std::size_t length = 0;
    if (character_reference(rest, cp, length)) {
      base::utf8::append(out, cp);
      i = amp + length;
      continue;
    }
    i = amp + 1;
    out += '&';
    for (const auto& entity : kNamedEntities) {
      if (rest.starts_with(entity.text)) {
        out.back() = entity.character;
        i = amp + entity.text.size();
        break;
      }
    }
  }
  out.append(raw.substr(i));
  return out;
}

void decode_value(pugi::xml_node node) {
  const char* value = node.value();
  if (std::strchr(value, '&')) node.set_value(decode_references(value).c_str());
}

void decode_value(pugi::xml_attribute attribute) {
  const char* value = attribute.value();
  if (std::strchr(value, '&')) attribute.set_value(decode_references(value).c_str());
}

// CDATA content is literal and is not decoded.
void decode_subtree(pugi::xml_node top) {
  for (auto node = top; node; node = next_in_subtree(node, top)) {
    if (node.type() == pugi::node_pcdata) {
      decode_value(node);
    } else if (node.type() == pugi::node_element) {
      for (auto attribute = node.first_attribute(); attribute;
           attribute = attribute.next_attribute())
        decode_value(attribute);
    }
  }
}

// pugixml decodes the five named references in one pass as we do, but treats character
// references differently (NUL, surrogates); texts holding those are decoded by us.
bool needs_own_decoding(std::string_view text) {
  return text.find("&#") != std::string_view::npos;
}

unsigned parse_flags(std::string_view text) {
  return needs_own_decoding(text) ? kParseFlags : kParseFlags | pugi::parse_escapes;
}

std::string xpath_error_text(const pugi::xpath_parse_result& result) {
  const std::string_view description = result.description();
  if (description.find("has to be applied to node set") != std::string_view::npos)
    return fmt::format("Type Error: {}", description);
  if (description.starts_with("Unknown variable") ||
      description.starts_with("Unrecognized function"))
    return fmt::format("Static Error: {}", description);
  return fmt::format("Syntax Error in XPath: {} at offset {}", description, result.offset);
}

}  // namespace

pugi::xml_node next_in_subtree(pugi::xml_node node, pugi::xml_node top) {
  if (auto child = node.first_child()) return child;
  while (node != top) {
    if (auto sibling = node.next_sibling()) return sibling;
    node = node.parent();
  }
  return {};
}

namespace {

// What the parser reads of a text: no leading byte order mark (pugixml drops it anyway)
// and no declaration, which pugixml would re-quote and is kept as written instead.
// `cut` counts the bytes taken off the front, for error offsets.
struct ParserInput {
  std::string_view text;
  std::optional<std::string_view> declaration;
  std::size_t cut = 0;
};

ParserInput parser_input(std::string_view text) {
  ParserInput input;
  input.text = text;
  if (input.text.starts_with(kBom)) {
    input.text.remove_prefix(kBom.size());
    input.cut = kBom.size();
  }
  reject_nul(input.text, input.cut);
  std::string_view& rest = input.text;
  if (rest.starts_with("<?xml") && rest.size() > 5 && (is_blank(rest[5]) || rest[5] == '?')) {
    if (const auto end = rest.find("?>", 5); end != std::string_view::npos) {
      std::size_t start = 5;
      while (start < end && is_blank(rest[start])) ++start;
      input.declaration = rest.substr(start, end - start);
      rest.remove_prefix(end + 2);
      input.cut += end + 2;
    }
  }
  return input;
}

void prepend_declaration(pugi::xml_node parent, std::string_view declaration) {
  auto node = parent.prepend_child(pugi::node_pi);
  node.set_name("xml");
  node.set_value(declaration.data(), declaration.size());
}

}  // namespace

Tree::Tree(std::string_view text) : text_size_(text.size()) {
  const ParserInput input = parser_input(text);
  const auto result = doc_.load_buffer(input.text.data(), input.text.size(),
                                       parse_flags(input.text), pugi::encoding_utf8);
  if (!result) xml_syntax_error(result.description(), input.cut + result.offset);
  if (needs_own_decoding(input.text)) decode_subtree(doc_);
  if (input.declaration) prepend_declaration(doc_, *input.declaration);
}

pugi::xml_node Tree::root() const {
  for (auto node = doc_.first_child(); node; node = node.next_sibling())
    if (node.type() == pugi::node_element && node != limbo_) return node;
  return doc_;
}

void Tree::remove(pugi::xml_node node) {
  if (!node || !node.parent()) return;
  if (!limbo_) limbo_ = doc_.append_child(pugi::node_element);
  limbo_.append_move(node);
}

void Tree::insert_parsed(std::string_view text, pugi::xml_node parent, pugi::xml_node anchor) {
  const ParserInput input = parser_input(text);
  auto holder = doc_.append_child(pugi::node_element);
  const auto result = holder.append_buffer(input.text.data(), input.text.size(),
                                           parse_flags(input.text), pugi::encoding_utf8);
  if (!result) xml_syntax_error(result.description(), input.cut + result.offset);
  if (needs_own_decoding(input.text)) decode_subtree(holder);
  if (input.declaration) prepend_declaration(holder, *input.declaration);
  text_size_ += text.size();
  if (parent) {
    while (auto node = holder.first_child())
      if (!(anchor ? parent.insert_move_before(node, anchor) : parent.append_move(node))) break;
  }
  remove(holder);  // whatever could not be placed stays out of the document
}

void Tree::insert_serialised_before(std::string text, pugi::xml_node anchor) {
  auto parent = anchor.parent();
  if (!parent) return;
  // Parsed instructions always have a target, so a nameless one is ours.
  auto marker = parent.insert_child_before(pugi::node_pi, anchor);
  text_size_ += text.size();
  raw_.emplace(marker.internal_object(), std::move(text));
}

std::string Tree::serialise() const {
  std::string out;
  // Growing by doubling would touch about twice the memory of the result.
  out.reserve(text_size_ + text_size_ / 8 + 64);
  tree::serialise_into(out, doc_, limbo_, raw_.empty() ? nullptr : &raw_);
  return out;
}

std::string Tree::take_serialised() {
  constexpr std::size_t kLarge = std::size_t{1} << 20;
  if (raw_.size() != 1 || raw_.begin()->second.size() < kLarge) return serialise();
  std::string text = std::move(raw_.begin()->second);
  // A NUL stands for it: none can stand in a parsed text, nor in placed copies.
  raw_.begin()->second.assign(1, '\0');
  text_size_ -= text.size();
  const std::string around = serialise();
  const std::size_t at = around.find('\0');
  text.insert(0, around, 0, at);
  text.append(around, at + 1);
  return text;
}

void Tree::serialise_into(std::string& out, pugi::xml_node node) const {
  tree::serialise_into(out, node, {}, raw_.empty() ? nullptr : &raw_);
}

namespace {

using Sink = base::text::Writer;

// Text and attribute values as the serialiser escapes them.
void put_escaped(Sink& sink, std::string_view text) {
  for_escaped_pieces(text, [&](std::string_view piece) { sink.put(piece); });
}

void put_attributes(Sink& sink, pugi::xml_node node, bool escaped) {
  for (auto attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    sink.put(' ');
    sink.put(attribute.name());
    sink.put("=\"");
    if (escaped) put_escaped(sink, attribute.value());
    else sink.put(attribute.value());
    sink.put('"');
  }
}

// Writes what stands before node's children; true when there are children to write.
bool open_node(Sink& sink, pugi::xml_node node, const RawTexts* raw) {
  switch (node.type()) {
    case pugi::node_document:
      return static_cast<bool>(node.first_child());
    case pugi::node_element:
      sink.put('<');
      sink.put(node.name());
      put_attributes(sink, node, true);
      if (!node.first_child()) {
        sink.put("/>");
        return false;
      }
      sink.put('>');
      return true;
    case pugi::node_pcdata:
    case pugi::node_cdata:
      put_escaped(sink, node.value());
      return false;
    case pugi::node_comment:
      sink.put("<!--");
      sink.put(node.value());
      sink.put("-->");
      return false;
    case pugi::node_pi:
      if (raw && !*node.name()) {
        if (const auto text = raw->find(node.internal_object()); text != raw->end()) {
          sink.put(text->second);
          return false;
        }
      }
      sink.put("<?");
      sink.put(node.name());
      sink.put(' ');
      sink.put(node.value());
      sink.put("?>");
      return false;
    case pugi::node_declaration:  // only one that does not start the text
      sink.put("<?xml");
      put_attributes(sink, node, false);
      sink.put("?>");
      return false;
    default:
      return false;
  }
}

void close_node(Sink& sink, pugi::xml_node node) {
  if (node.type() != pugi::node_element) return;
  sink.put("</");
  sink.put(node.name());
  sink.put('>');
}

// How a plain fragment's byte is read in character data and in attribute values.
enum class PlainByte : std::uint8_t { Copy, Escape, Reference, End, Refuse };
using PlainBytes = std::array<PlainByte, 256>;

constexpr PlainBytes plain_bytes(char end, bool attribute) {
  PlainBytes bytes{};
  for (const char c : {'>', '"', '\''}) bytes[static_cast<unsigned char>(c)] = PlainByte::Escape;
  bytes['&'] = PlainByte::Reference;
  bytes[0] = PlainByte::Refuse;
  // The parser reads raw white space in attribute values without normalising it, but
  // such values are rare enough to leave to it.
  if (attribute)
    for (int c = 1; c < 0x20; ++c) bytes[c] = PlainByte::Refuse;
  bytes['<'] = attribute ? PlainByte::Refuse : PlainByte::End;
  bytes[static_cast<unsigned char>(end)] = PlainByte::End;
  return bytes;
}
constexpr PlainBytes kPlainText = plain_bytes('<', false);
constexpr PlainBytes kPlainValue = plain_bytes('"', true);

constexpr std::array<bool, 256> name_bytes(bool first) {
  std::array<bool, 256> bytes{};
  for (int c = 'a'; c <= 'z'; ++c) bytes[c] = bytes[c - 'a' + 'A'] = true;
  bytes['_'] = bytes[':'] = true;
  if (!first) {
    for (int c = '0'; c <= '9'; ++c) bytes[c] = true;
    bytes['-'] = bytes['.'] = true;
  }
  return bytes;
}
constexpr auto kNameStart = name_bytes(true);
constexpr auto kNameRest = name_bytes(false);

// Writes a fragment the way parsing and serialising it would, in one pass over its
// text, for fragments of elements, double-quoted attributes and character data with the
// five named and the character references. Anything else, and anything the parser
// might read some other way, is refused rather than guessed: the caller then parses.
// Most of a fragment reads as it is written; the text is copied in runs up to the places
// where the written form differs (blanks in tags, escapes, elements without children).
class PlainFragment {
 public:
  PlainFragment(std::string_view text, Sink& sink)
      : p_(text.data()), end_(text.data() + text.size()), copied_(p_), sink_(sink) {}

  bool write() {
    while (p_ != end_) {
      if (*p_ != '<') {
        if (!data(kPlainText)) return false;
        just_opened_ = false;
      } else if (p_ + 1 != end_ && p_[1] == '/') {
        if (!end_tag()) return false;
      } else if (!start_tag()) {
        return false;
      }
    }
    if (!open_.empty()) return false;
    copy_up_to(p_);
    return true;
  }

 private:
  // The text from the last difference up to `to` goes out as it stands.
  void copy_up_to(const char* to) {
    sink_.put(std::string_view(copied_, static_cast<std::size_t>(to - copied_)));
    copied_ = to;
  }
  // The text from `from` to `to` is written as `written`.
  void differs(const char* from, const char* to, std::string_view written) {
    copy_up_to(from);
    sink_.put(written);
    copied_ = to;
  }

  std::string_view name() {
    const char* from = p_;
    if (p_ == end_ || !kNameStart[static_cast<unsigned char>(*p_)]) return {};
    ++p_;
    while (p_ != end_ && kNameRest[static_cast<unsigned char>(*p_)]) ++p_;
    return {from, static_cast<std::size_t>(p_ - from)};
  }

  // Character data up to "<", or an attribute value up to its closing quote; p_ stops
  // at that byte. References are decoded as the tree decodes them, then everything is
  // escaped as the serialiser escapes it.
  bool data(const PlainBytes& bytes) {
    const char* from = p_;
    bool escape = false;
    bool reference = false;
    for (; p_ != end_; ++p_) {
      const PlainByte kind = bytes[static_cast<unsigned char>(*p_)];
      if (kind == PlainByte::Copy) continue;
      if (kind == PlainByte::End) break;
      if (kind == PlainByte::Refuse) return false;
      escape = true;
      reference = reference || kind == PlainByte::Reference;
    }
    if (!escape) return true;
    const std::string_view raw(from, static_cast<std::size_t>(p_ - from));
    copy_up_to(from);
    if (reference) put_escaped(sink_, decode_references(raw));
    else put_escaped(sink_, raw);
    copied_ = p_;
    return true;
  }

  // "<" name, attributes each after one blank or more, blanks, then ">" or "/>"; written
  // with one space before each attribute and none before the end.
  bool start_tag() {
    ++p_;
    const std::string_view tag = name();
    if (tag.empty()) return false;
    names_.clear();
    for (;;) {
      const char* const blanks = p_;
      while (p_ != end_ && is_blank(*p_)) ++p_;
      if (p_ == end_) return false;
      if (*p_ == '>' || *p_ == '/') {
        if (p_ != blanks) differs(blanks, p_, {});
        if (*p_ == '>') {
          open_.push_back(tag);
          just_opened_ = true;
          start_end_ = p_++;
          return true;
        }
        if (++p_ == end_ || *p_ != '>') return false;
        ++p_;
        just_opened_ = false;
        return true;
      }
      if (p_ == blanks) return false;  // attributes stand apart
      if (p_ - blanks != 1 || *blanks != ' ') differs(blanks, p_, " ");
      const std::string_view attribute = name();
      if (attribute.empty() || p_ == end_ || *p_ != '=') return false;
      // Left to the parser, whatever it makes of them.
      if (std::find(names_.begin(), names_.end(), attribute) != names_.end()) return false;
      names_.push_back(attribute);
      if (++p_ == end_ || *p_ != '"') return false;
      ++p_;
      if (!data(kPlainValue) || p_ == end_) return false;
      ++p_;
    }
  }

  // "</" and the name of the innermost open element, then ">". An element closed right
  // after it opened has no children and takes the short form.
  bool end_tag() {
    p_ += 2;
    const std::string_view tag = name();
    if (open_.empty() || tag != open_.back() || p_ == end_ || *p_ != '>') return false;
    ++p_;
    open_.pop_back();
    if (just_opened_) differs(start_end_, p_, "/>");
    just_opened_ = false;
    return true;
  }

  const char* p_;
  const char* const end_;
  const char* copied_;               // the text before it is written
  const char* start_end_ = nullptr;  // the ">" of the last start tag
  Sink& sink_;
  std::vector<std::string_view> open_;
  std::vector<std::string_view> names_;
  bool just_opened_ = false;
};

}  // namespace

// Iterative, so documents nested arbitrarily deep do not exhaust the stack.
void serialise_into(std::string& out, pugi::xml_node top, pugi::xml_node skip,
                    const RawTexts* raw) {
  Sink sink(out);
  if (!top || top == skip || !open_node(sink, top, raw)) return;
  auto node = top.first_child();
  for (;;) {
    if (node != skip && open_node(sink, node, raw)) {
      node = node.first_child();
      continue;
    }
    while (!node.next_sibling()) {
      node = node.parent();
      close_node(sink, node);
      if (node == top) return;
    }
    node = node.next_sibling();
  }
}

bool append_plain_fragment(std::string& out, std::string_view text) {
  if (text.starts_with(kBom)) return false;  // the parser drops it
  Sink sink(out);
  return PlainFragment(text, sink).write();
}

std::optional<std::string> Tree::serialise_with_plain(std::string_view text, pugi::xml_node parent,
                                                      pugi::xml_node anchor) {
  if (!parent) return std::nullopt;
  // A NUL marks the place: none can stand in a parsed text.
  auto marker = anchor ? parent.insert_child_before(pugi::node_pi, anchor)
                       : parent.append_child(pugi::node_pi);
  if (!marker) return std::nullopt;  // a parent that takes no children
  raw_.emplace(marker.internal_object(), std::string(1, '\0'));
  const std::string around = serialise();
  raw_.erase(marker.internal_object());
  parent.remove_child(marker);
  const std::size_t at = around.find('\0');
  std::string out;
  out.reserve(around.size() + text.size() + text.size() / 8 + 64);
  out.append(around, 0, at);
  if (!append_plain_fragment(out, text)) return std::nullopt;
  out.append(around, at + 1);
  return out;
}

void insert_copies(pugi::xml_node target, pugi::xml_node source, Where where) {
  std::vector<pugi::xml_node> nodes;
  if (source.type() == pugi::node_document) {
    for (auto node = source.first_child(); node; node = node.next_sibling()) nodes.push_back(node);
  } else {
    nodes.push_back(source);
  }
  switch (where) {
    case Where::After: {
      auto parent = target.parent();
      if (!parent) return;
      auto anchor = target;
      for (auto node : nodes) {
        auto copy = parent.insert_copy_after(node, anchor);
        if (copy) anchor = copy;
      }
      return;
    }
    case Where::Before: {
      auto parent = target.parent();
      if (!parent) return;
      for (auto node : nodes) parent.insert_copy_before(node, target);
      return;
    }
    case Where::Append:
      for (auto node : nodes) target.append_copy(node);
      return;
  }
}

XPath::XPath(std::string_view expression) {
  const std::string text(expression);
  try {
    query_.emplace(text.c_str());
    if (!*query_) {  // builds without exceptions report here
      error_ = xpath_error_text(query_->result());
      query_.reset();
    }
  } catch (const pugi::xpath_exception& e) {
    error_ = xpath_error_text(e.result());
    query_.reset();
  }
}

std::variant<std::vector<pugi::xml_node>, std::string> XPath::select(pugi::xml_node context) const {
  if (!query_) return error_;
  if (query_->return_type() != pugi::xpath_type_node_set)
    return std::string("Type Error: Expression does not evaluate to node set");
  pugi::xpath_node_set set;
  try {
    set = query_->evaluate_node_set(context);
  } catch (const pugi::xpath_exception& e) {
    return fmt::format("Dynamic Error: {}", e.result().description());
  }
  set.sort();
  std::vector<pugi::xml_node> nodes;
  nodes.reserve(set.size());
  for (const auto& match : set)
    if (match.node()) nodes.push_back(match.node());
  return nodes;
}

std::variant<std::vector<pugi::xml_node>, std::string> XPath::select(const Tree& tree) const {
  auto result = select(tree.document());
  auto* nodes = std::get_if<std::vector<pugi::xml_node>>(&result);
  if (!nodes || !tree.limbo()) return result;
  std::unordered_set<pugi::xml_node_struct*> removed;
  for (auto node = tree.limbo(); node; node = next_in_subtree(node, tree.limbo()))
    removed.insert(node.internal_object());
  std::erase_if(*nodes, [&](pugi::xml_node node) { return removed.contains(node.internal_object()); });
  return result;
}

}  // namespace tree

namespace {

using tree::Tree;
using tree::Where;
using tree::XPath;
using Nodes = std::vector<pugi::xml_node>;

const Nodes* matches_of(const std::variant<Nodes, std::string>& selection) {
  return std::get_if<Nodes>(&selection);
}

std::optional<Where> insert_position(std::string_view position) {
  if (position == "after") return Where::After;
  if (position == "before") return Where::Before;
  if (position == "append") return Where::Append;
  return std::nullopt;
}

// An attribute of that name gets the value in its place; otherwise it is added last.
void set_attribute(pugi::xml_node node, std::string_view name, std::string_view value) {
  if (node.type() != pugi::node_element) return;
  const std::string name_text(name);
  auto attribute = node.attribute(name_text.c_str());
  if (!attribute) attribute = node.append_attribute(name_text.c_str());
  attribute.set_value(value.data(), value.size());
}

void set_attribute_on_all(const Nodes& nodes, std::string_view attribute, std::string_view value) {
  for (auto node : nodes) set_attribute(node, attribute, value);
}

std::optional<std::string> attribute_value(pugi::xml_node node, std::string_view name) {
  const std::string name_text(name);
  auto attribute = node.attribute(name_text.c_str());
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

// Content placed at the targets; the part serialised.
std::optional<std::string> insert_at(Tree& doc, std::string_view content, std::optional<Where> where,
                                     const Nodes& targets) {
  // One target takes the fragment's own nodes: a large fragment (a converted HTML page)
  // is not built twice.
  if (targets.size() == 1 && (where == Where::Before || where == Where::Append)) {
    const pugi::xml_node target = targets.front();
    const pugi::xml_node parent = where == Where::Before ? target.parent() : target;
    const pugi::xml_node anchor = where == Where::Before ? target : pugi::xml_node();
    // Most fragments are written straight from their text, without a tree.
    if (auto inserted = doc.serialise_with_plain(content, parent, anchor)) return inserted;
    doc.insert_parsed(content, parent, anchor);
    return doc.serialise();
  }
  const Tree fragment(content);
  if (where)
    for (auto target : targets) tree::insert_copies(target, fragment.document(), *where);
  return doc.serialise();
}

}  // namespace

std::optional<std::string> insert_or_replace_tag(std::string_view xml, std::string_view content,
                                                 std::string_view tag,
                                                 std::string_view tag_parent) {
  LOG_DEBUG(base::log::kXml, "(insert_or_replace_tag) tag: {} tag_parent: {}", tag, tag_parent);
  Tree doc(xml);
  const auto selection = XPath(tag).select(doc);
  const Nodes* matches = matches_of(selection);
  if (!matches) return std::nullopt;
  if (!matches->empty()) {
    const Tree fragment(content);
    const auto first = matches->front();
    tree::insert_copies(first, fragment.root(), Where::After);
    const auto parent = first.parent();
    for (auto match : *matches)
      if (match.parent() == parent) doc.remove(match);
    return doc.serialise();
  }
  const Tree fragment(content);
  const auto parents = XPath(tag_parent).select(doc);
  if (const Nodes* targets = matches_of(parents); targets && !targets->empty())
    tree::insert_copies(targets->front(), fragment.root(), Where::Append);
  return doc.serialise();
}

std::optional<std::string> insert_or_update_xml_tag(std::string_view xml, std::string_view content,
                                                    std::string_view tag,
                                                    std::string_view attribute_name,
                                                    std::string_view attribute_value,
                                                    std::string_view position,
                                                    std::string_view tag_parent) {
  LOG_DEBUG(base::log::kXml,
            "(insert_or_update_xml_tag) tag: {} attribute_name: {} attribute_value: {} "
            "position: {} tag_parent: {}",
            tag, attribute_name, base::log::escape_controls(escape_text(attribute_value)), position, tag_parent);
  Tree doc(xml);
  const auto selection = XPath(tag).select(doc);
  const Nodes* matches = matches_of(selection);
  if (!matches) return std::nullopt;
  if (!matches->empty()) {
    // The same as replace_attribute_in_tag on the unchanged text, without parsing it again.
    LOG_DEBUG(base::log::kXml, "(replace_attribute_in_tag) tag: {} attribute: {} value: {}", tag,
              attribute_name, base::log::escape_controls(escape_text(attribute_value)));
    set_attribute_on_all(*matches, attribute_name, attribute_value);
    return doc.serialise();
  }
  const Tree fragment(content);
  const auto parents = XPath(tag_parent).select(doc);
  const Nodes* targets = matches_of(parents);
  if (!targets) return doc.serialise();
  if (const auto where = insert_position(position))
    for (auto target : *targets) tree::insert_copies(target, fragment.document(), *where);
  return doc.serialise();
}

std::optional<std::string> insert_tag_if_not_exists(std::string_view xml, std::string_view content,
                                                    std::string_view tag,
                                                    std::string_view tag_parent) {
  LOG_DEBUG(base::log::kXml, "(insert_tag_if_not_exists) content: {} tag: {} tag_parent: {}", content,
            tag, tag_parent);
  Tree doc(xml);
  const auto selection = XPath(tag).select(doc);
  const Nodes* matches = matches_of(selection);
  if (!matches) return std::nullopt;
  if (!matches->empty()) return doc.serialise();
  const Tree fragment(content);
  const auto parents = XPath(tag_parent).select(doc);
  if (const Nodes* targets = matches_of(parents))
    for (auto target : *targets) tree::insert_copies(target, fragment.document(), Where::Append);
  return doc.serialise();
}

std::optional<std::string> insert_xml_content(std::string_view xml, std::string_view content,
                                              std::string_view position,
                                              std::string_view tag_target) {
  return insert_xml_content(xml, content, {Place{position, tag_target}});
}

std::optional<std::string> insert_xml_content(std::string_view xml, std::string_view content,
                                              std::initializer_list<Place> places) {
  const auto log_line = [&](const Place& place) {
    LOG_DEBUG(base::log::kXml, "(insert_xml_content input) content: {} position: {} tag_target: {}",
              content, place.position, place.tag_target);
  };
  if (places.size() == 0) return std::nullopt;
  log_line(*places.begin());
  Tree doc(xml);
  for (const Place& place : places) {
    if (&place != places.begin()) log_line(place);
    const auto selection = XPath(place.tag_target).select(doc);
    const Nodes* targets = matches_of(selection);
    if (targets && !targets->empty()) return insert_at(doc, content, insert_position(place.position), *targets);
  }
  return std::nullopt;
}

std::optional<std::string> remove_tags(std::string_view xml, std::string_view tag) {
  PartEdit edit(xml);
  if (!edit.remove_tags(tag)) return std::nullopt;
  return edit.text();
}

std::string replace_attribute_in_tag(std::string_view xml, std::string_view tag,
                                     std::string_view attribute, std::string_view value) {
  PartEdit edit(xml);
  edit.replace_attribute_in_tag(tag, attribute, value);
  return edit.text();
}

PartEdit::PartEdit(std::string_view xml) : xml_(xml) {}
PartEdit::~PartEdit() = default;

Tree& PartEdit::tree() {
  if (!tree_) tree_ = std::make_unique<Tree>(xml_);
  return *tree_;
}

void PartEdit::replace_attribute_in_tag(std::string_view tag, std::string_view attribute,
                                        std::string_view value) {
  // The value arrives plain; the line shows it escaped, as values are shown everywhere.
  LOG_DEBUG(base::log::kXml, "(replace_attribute_in_tag) tag: {} attribute: {} value: {}", tag,
            attribute, base::log::escape_controls(escape_text(value)));
  Tree& doc = tree();
  const auto selection = XPath(tag).select(doc);
  if (const Nodes* matches = matches_of(selection))
    set_attribute_on_all(*matches, attribute, value);
  changed_ = true;
}

bool PartEdit::remove_tags(std::string_view tag) {
  LOG_DEBUG(base::log::kXml, "(remove_tags) tag: {}", tag);
  Tree& doc = tree();
  const auto selection = XPath(tag).select(doc);
  const Nodes* matches = matches_of(selection);
  if (!matches) return false;
  for (auto match : *matches) doc.remove(match);
  changed_ = true;
  return true;
}

bool PartEdit::insert_xml_contents(std::span<const std::string> contents,
                                   std::string_view position, std::string_view tag_target) {
  const auto log_line = [&](const std::string& content) {
    LOG_DEBUG(base::log::kXml, "(insert_xml_content input) content: {} position: {} tag_target: {}",
              content, position, tag_target);
  };
  if (contents.empty()) return false;
  log_line(contents.front());
  Tree& doc = tree();
  const auto selection = XPath(tag_target).select(doc);
  const Nodes* targets = matches_of(selection);
  if (!targets || targets->empty()) {
    for (const std::string& content : contents.subspan(1)) log_line(content);
    return false;
  }
  const auto where = insert_position(position);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (i > 0) log_line(contents[i]);
    const Tree fragment(contents[i]);
    if (where)
      for (auto target : *targets) tree::insert_copies(target, fragment.document(), *where);
  }
  changed_ = true;
  return true;
}

std::string PartEdit::text() const { return changed_ ? tree_->serialise() : std::string(xml_); }

std::optional<Texts> get_attribute_values_where(std::string_view xml, std::string_view query,
                                                std::string_view attribute,
                                                std::string_view filter_attribute,
                                                std::string_view filter_value) {
  const Tree doc(xml);
  const auto selection = XPath(query).select(doc);
  const Nodes* matches = matches_of(selection);
  if (!matches) return std::nullopt;
  Texts values;
  for (auto match : *matches) {
    if (attribute_value(match, filter_attribute) != filter_value) continue;
    auto value = attribute_value(match, attribute);
    if (!value)
      base::fatal(fmt::format("Element {} has no attribute {}", match.name(), attribute));
    values.push_back(std::move(*value));
  }
  if (values.empty()) return std::nullopt;
  return values;
}

std::optional<Texts> get_attribute_values(std::string_view xml, std::string_view query,
                                          std::string_view attribute) {
  const Tree doc(xml);
  const auto selection = XPath(query).select(doc);
  const Nodes* matches = matches_of(selection);
  if (!matches) return std::nullopt;
  Texts values;
  for (auto match : *matches)
    if (auto value = attribute_value(match, attribute)) values.push_back(std::move(*value));
  if (values.empty()) return std::nullopt;
  return values;
}

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace tavrolin::xml
