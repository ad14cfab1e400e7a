#include "document/fill.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "document/document.hpp"
#include "document/values.hpp"
#include "platform/memory.hpp"
#include "xml/tree.hpp"
#include "xml/xml.hpp"

namespace tavrolin::document {

namespace {

using base::text::replace_all_into;
using xml::escape_text;
using xml::for_escaped_pieces;
using xml::replace_attribute_in_tag;
using xml::serialised_reference;
using xml::tree::insert_copies;
using xml::tree::next_in_subtree;
using xml::tree::Tree;
using xml::tree::Where;
using xml::tree::XPath;
using Nodes = std::vector<pugi::xml_node>;
using Selection = std::variant<Nodes, std::string>;

constexpr std::string_view kBoxTicked = "<w:t>\u2612</w:t>";
constexpr std::string_view kBoxClear = "<w:t>\u2610</w:t>";

bool is_ticked(const base::json::Value& value) {
  const std::string text = json_value_to_xml_text(value);
  return text == "true" || text == "1";
}

bool within_limit(std::uint64_t counter, std::uint64_t max) { return max == 0 || counter <= max; }

// Whether the attribute holds the placeholder text, which arrives escaped as a JSON value
// that goes into XML is, while the parsed attribute value is plain.
bool holds_placeholder(pugi::xml_node node, const char* attribute, std::string_view placeholder) {
  const auto value = node.attribute(attribute);
  return value && escape_text(value.value()) == placeholder;
}

// A placeholder text as it stands in a serialised paragraph or row: the serialiser writes
// the apostrophe as "&apos;", which the escaping of JSON values leaves as it is.
std::string serialised_form(std::string_view placeholder) {
  return base::text::replace_all(placeholder, "'", "&apos;");
}

// The attribute gets the value in its place, or is added last.
void set_attribute(pugi::xml_node node, const char* name, const char* value) {
  auto attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  attribute.set_value(value);
}

// Matches of a relative expression from node; evaluation errors are logged.
const Nodes* select_logged(const XPath& path, pugi::xml_node node, Selection& result) {
  result = path.select(node);
  if (const auto* error = std::get_if<std::string>(&result)) {
    LOG_ERROR(base::log::kXml, "{}", *error);
    return nullptr;
  }
  return &std::get<Nodes>(result);
}

// ["a", "b"], each text quoted with its double quotes and backslashes escaped.
std::string group_list_text(std::span<const std::string> group) {
  std::string out = "[";
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const char c : group[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

// The nodes that an operation took out of the document, with everything inside them.
// Later matches inside them are out of the document too: whatever is inserted next to
// them could never be written, so the operations only count them.
class Removed {
 public:
  explicit Removed(Tree& doc) : doc_(doc) {}

  bool contains(pugi::xml_node node) const { return nodes_.contains(node.internal_object()); }

  void remove(pugi::xml_node node) {
    if (contains(node)) return;
    for (auto inner = node; inner; inner = next_in_subtree(inner, node))
      nodes_.insert(inner.internal_object());
    doc_.remove(node);
  }

 private:
  Tree& doc_;
  std::unordered_set<const pugi::xml_node_struct*> nodes_;
};

// One pass of the checkbox operation over the matches of the placeholder expression.
template <typename Tick>
void tick_checkboxes(const Tree& doc, std::string_view placeholders, std::string_view contains,
                     std::uint64_t max, Tick tick) {
  Selection selection = XPath(placeholders).select(doc);
  if (const auto* error = std::get_if<std::string>(&selection)) {
    LOG_ERROR(base::log::kXml, "{}", *error);
    return;
  }
  std::uint64_t counter = 1;
  for (auto placeholder : std::get<Nodes>(selection)) {
    if (!within_limit(counter, max)) break;
    if (!holds_placeholder(placeholder, "w:val", contains)) continue;
    placeholder.attribute("w:val").set_value("");
    tick(placeholder);
    ++counter;
  }
}

// The references that the serialiser writes; a copy holding any other reference takes
// the parsing path.
std::size_t canonical_reference_length(std::string_view text) {
  for (std::string_view reference : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    if (text.starts_with(reference)) return reference.size();
  return 0;
}

// Appends the data characters from text[i] up to the first `stop` (or the end) as the
// serialiser writes them after parsing; false on one that needs the parser.
bool append_data(std::string& out, std::string_view text, std::size_t& i, char stop) {
  std::size_t run = i;
  for (; i < text.size(); ++i) {
    std::string_view entity;
    switch (const char c = text[i]) {
      case '&':
      case '<':
      case '>':
      case '"':
      case '\'':
      case '\0':
        if (c == stop) {
          out.append(text.substr(run, i - run));
          return true;
        }
        if (c == '<' || c == '\0') return false;
        break;
      default:
        continue;
    }
    out.append(text.substr(run, i - run));
    if (text[i] == '&') {
      const std::size_t length = canonical_reference_length(text.substr(i));
      if (length == 0) return false;
      entity = text.substr(i, length);
      i += length - 1;
    } else {
      entity = serialised_reference(text[i]);
    }
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
  return true;
}

// Length of the comment, processing instruction or end tag at the start of text; 0 for
// anything else (a start tag); npos when it is unterminated or of another kind.
std::size_t markup_length(std::string_view text) {
  const auto through = [&](std::string_view start, std::string_view end) {
    const std::size_t at = text.find(end, start.size());
    return at == std::string_view::npos ? at : at + end.size();
  };
  if (text.starts_with("<!--")) return through("<!--", "-->");
  if (text.starts_with("<?")) return through("<?", "?>");
  if (text.starts_with("</")) return through("</", ">");
  if (text.starts_with("<!")) return std::string_view::npos;
  return 0;
}

using base::text::is_blank;

// Appends what parsing and serialising a filled copy gives, for a copy whose markup is
// that of the serialised template and whose values lie in text and attribute values:
// data characters escaped as the serialiser does, and an element left without content
// in the short form. False when the copy is not of that kind.
bool append_serialised_form(std::string& out, std::string_view copy) {
  std::size_t i = 0;
  while (i < copy.size()) {
    if (copy[i] != '<') {
      if (!append_data(out, copy, i, '<')) return false;
      continue;
    }
    const std::string_view rest = copy.substr(i);
    if (const std::size_t length = markup_length(rest)) {  // comments, instructions, end tags
      if (length == std::string_view::npos) return false;
      out.append(rest.substr(0, length));
      i += length;
      continue;
    }
    std::size_t j = 1;
    while (j < rest.size() && !is_blank(rest[j]) && rest[j] != '/' && rest[j] != '>') ++j;
    const std::string_view name = rest.substr(1, j - 1);
    std::size_t run = 0;
    for (;; ++j) {
      if (j >= rest.size()) return false;
      const char c = rest[j];
      if (c == '>') break;
      if (c == '\'' || c == '<' || c == '\0') return false;
      if (c == '"') {
        out.append(rest.substr(run, j + 1 - run));
        if (!append_data(out, rest, ++j, '"') || j >= rest.size()) return false;
        run = j;  // the closing quote
      }
    }
    out.append(rest.substr(run, j - run));
    // A start tag right before its end tag: the element has no content.
    const std::string_view after = rest.substr(j + 1);
    if (rest[j - 1] != '/' && after.starts_with("</") && after.substr(2).starts_with(name) &&
        after.substr(2 + name.size()).starts_with(">")) {
      out += "/>";
      i += j + 1 + name.size() + 3;
      continue;
    }
    out += '>';
    i += j + 1;
  }
  return true;
}

// Whether the filled copies of template_text can be written without parsing them: every
// placeholder stands in text or in an attribute value, and none holds markup characters,
// so filling changes data only, never the markup.
bool fills_data_only(std::string_view template_text, std::span<const std::string> group) {
  enum class Region : std::uint8_t { Markup, Text, Value };
  std::vector<Region> regions(template_text.size(), Region::Text);
  for (std::size_t i = 0; i < template_text.size();) {
    if (template_text[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = template_text.substr(i);
    std::size_t end = markup_length(rest);
    if (end == std::string_view::npos) return false;
    if (end == 0) {  // a start tag
      bool in_value = false;
      for (end = 1; end < rest.size() && (in_value || rest[end] != '>'); ++end) {
        if (rest[end] == '"') in_value = !in_value;
        else if (in_value) regions[i + end] = Region::Value;
      }
      if (end == rest.size()) return false;
      ++end;
    }
    for (std::size_t k = 0; k < end; ++k)
      if (regions[i + k] != Region::Value) regions[i + k] = Region::Markup;
    i += end;
  }
  for (const auto& placeholder : group) {
    if (placeholder.empty() || placeholder.find_first_of("<>\"") != std::string::npos) return false;
    for (auto at = template_text.find(placeholder); at != std::string_view::npos;
         at = template_text.find(placeholder, at + 1))
      if (regions[at] == Region::Markup) return false;
  }
  return true;
}

// The template text filled with cell(j) for group text j, in one of the two buffers.
template <class Cell>
std::string_view filled_copy(std::string_view template_text, std::span<const std::string> group,
                             Cell cell, std::string (&buffers)[2]) {
  std::string_view copy = template_text;
  for (std::size_t j = 0, k = 0; j < group.size(); ++j) {
    if (copy.find(group[j]) == std::string_view::npos) continue;
    replace_all_into(copy, group[j], json_value_to_xml_text(cell(j)), buffers[k]);
    copy = buffers[k];
    k ^= 1;
  }
  return copy;
}

// The cells of data row w of table columns.
auto row_cells(const base::json::Value& values, std::size_t w) {
  return [&values, w](std::size_t j) -> const base::json::Value& { return values[j][w]; };
}

// One value for every group text: a list entry.
auto entry_cells(const base::json::Value& entry) {
  return [&entry](std::size_t) -> const base::json::Value& { return entry; };
}

// The template cut where filled_copy puts values: literal text, or the index of the group
// text whose value stands there.
struct Piece {
  static constexpr std::size_t kLiteral = SIZE_MAX;
  std::string_view literal;
  std::size_t slot = kLiteral;
};

// The pieces of the template, for groups of "${name}" texts whose values cannot make a
// group text of their own (inert_value): replacing the group texts one after the other
// then only ever finds what stands in the template. Nothing when a template text could
// still join a value into a group text (a "${" left open before a value).
std::optional<std::vector<Piece>> fill_plan(std::string_view template_text,
                                            std::span<const std::string> group) {
  constexpr std::size_t kDelimiters = kPlaceholderStart.size() + kPlaceholderEnd.size();
  for (const std::string& text : group) {
    if (text.size() <= kDelimiters || !text.starts_with(kPlaceholderStart) ||
        !text.ends_with(kPlaceholderEnd) ||
        text.substr(kPlaceholderStart.size(), text.size() - kDelimiters).find_first_of(kPlaceholderBytes) !=
            std::string::npos)
      return std::nullopt;
  }
  std::vector<Piece> pieces{{template_text}};
  for (std::size_t j = 0; j < group.size(); ++j) {
    std::vector<Piece> next;
    for (const Piece& piece : pieces) {
      if (piece.slot != Piece::kLiteral) {
        next.push_back(piece);
        continue;
      }
      std::string_view rest = piece.literal;
      for (auto at = rest.find(group[j]); at != std::string_view::npos; at = rest.find(group[j])) {
        if (at > 0) next.push_back({rest.substr(0, at)});
        next.push_back({{}, j});
        rest.remove_prefix(at + group[j].size());
      }
      if (!rest.empty()) next.push_back({rest});
    }
    pieces = std::move(next);
  }
  for (const Piece& piece : pieces) {
    const std::size_t open = piece.literal.rfind(kPlaceholderStart);
    if (open != std::string_view::npos &&
        piece.literal.find(kPlaceholderEnd, open) == std::string_view::npos)
      return std::nullopt;
  }
  return pieces;
}

// A value's text that can be written straight into a planned copy: not empty (an empty
// one may close an element into its short form) and without "$", "{", "}" or NUL.
bool inert_value(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c == '\0' || kPlaceholderBytes.find(c) != std::string_view::npos) return false;
  return true;
}

// Appends text escaped as the serialiser escapes data.
void append_escaped(std::string& out, std::string_view text) {
  for_escaped_pieces(text, [&](std::string_view piece) { out.append(piece); });
}

// Filled copies of one template text whose placeholders stand in data only
// (fills_data_only), each written in the form that parsing and serialising it gives.
// cell(j) gives the value of group text j for the copy at hand.
class CopyWriter {
 public:
  CopyWriter(std::string_view template_text, std::span<const std::string> group)
      : template_(template_text),
        group_(group),
        plan_(fill_plan(template_text, group)),
        scalars_(group.size()),
        texts_(group.size()) {}

  // About the room the copy takes, from the values' own lengths: growing a buffer of
  // copies would touch twice the memory.
  template <class Cell>
  std::uint64_t estimate(Cell cell) const {
    if (!plan_) return template_.size() + template_.size() / 4;
    std::uint64_t size = template_.size();
    for (const Piece& piece : *plan_) {
      if (piece.slot == Piece::kLiteral) continue;
      const base::json::Value& value = cell(piece.slot);
      size += value.is_string() ? value.as_string().size() + value.as_string().size() / 8 : 24;
      size -= group_[piece.slot].size();
    }
    return size;
  }

  // False when the copy is not of the simple kind; out then holds part of it.
  template <class Cell>
  bool append(std::string& out, Cell cell) {
    // A copy of inert values is its pieces with the values escaped in place: what filling
    // the template text and serialising the copy gives, without going over it again.
    bool planned = plan_.has_value();
    for (std::size_t j = 0; planned && j < group_.size(); ++j) {
      const base::json::Value& value = cell(j);
      if (value.is_string()) {
        texts_[j] = value.as_string();
      } else {
        scalars_[j] = base::json::scalar_text(value);
        texts_[j] = scalars_[j];
      }
      planned = inert_value(texts_[j]);
    }
    if (!planned)
      return append_serialised_form(out, filled_copy(template_, group_, cell, buffers_));
    for (const Piece& piece : *plan_) {
      if (piece.slot == Piece::kLiteral) out += piece.literal;
      else append_escaped(out, texts_[piece.slot]);
    }
    return true;
  }

 private:
  std::string_view template_;
  std::span<const std::string> group_;
  std::optional<std::vector<Piece>> plan_;
  std::string buffers_[2];
  std::vector<std::string> scalars_;
  std::vector<std::string_view> texts_;
};

// All filled copies, one per data row; nothing when a copy is not of the simple kind.
std::optional<std::string> serialised_copies(std::string_view template_text,
                                             std::span<const std::string> group,
                                             const base::json::Value& values, std::size_t rows) {
  CopyWriter writer(template_text, group);
  // The slack leaves room for the document around the copies (Tree::take_serialised).
  std::uint64_t size = std::size_t{64} << 10;
  for (std::size_t w = 0; w < rows; ++w) size += writer.estimate(row_cells(values, w));
  std::string copies;
  platform::reserve_large(copies, static_cast<std::size_t>(size));
  for (std::size_t w = 0; w < rows; ++w)
    if (!writer.append(copies, row_cells(values, w))) return std::nullopt;
  return copies;
}

// One filled copy of the template rows per data row, all placed before row.
void expand_block(Tree& doc, pugi::xml_node row, const std::string& template_text,
                  std::span<const std::string> group, const base::json::Value& values) {
  const std::size_t rows = values[std::size_t{0}].length();
  if (rows == 0 || template_text.empty()) return;
  // Copies whose values change data only are written as they would serialise, without
  // building their nodes: large tables stay fast.
  if (fills_data_only(template_text, group)) {
    if (auto copies = serialised_copies(template_text, group, values, rows)) {
      doc.insert_serialised_before(std::move(*copies), row);
      return;
    }
  }
  // Placeholders in markup may leave a copy malformed on its own although the copies
  // together would parse, so each is parsed by itself.
  std::string buffers[2];
  for (std::size_t w = 0; w < rows; ++w)
    doc.insert_parsed_before(filled_copy(template_text, group, row_cells(values, w), buffers), row);
}

// Calls visit(scalar, level) for every scalar of a list value, in order; the elements of
// an array are one level deeper than the array (255 wrapping to 0).
template <class Visit>
void for_each_list_entry(const base::json::Value& value, std::uint8_t level, Visit& visit) {
  if (!value.is_array()) {
    visit(value, level);
    return;
  }
  for (const auto& element : value.elements())
    for_each_list_entry(element, static_cast<std::uint8_t>(level + 1), visit);
}

constexpr std::uint8_t kListLevel = 255;  // of a value that is not an array
constexpr std::string_view kLevelQuery = "//w:ilvl";

// The debug line that the level edit of each copy writes, for copies made without it.
void log_list_item_lines(const base::json::Value& value) {
  if (!base::log::may_pass(base::log::Level::Debug)) return;  // a long list is not walked for nothing
  auto line = [](const base::json::Value&, std::uint8_t level) {
    LOG_DEBUG(base::log::kXml, "(replace_attribute_in_tag) tag: {} attribute: {} value: {}",
              kLevelQuery, "w:val", static_cast<unsigned>(level));
  };
  for_each_list_entry(value, kListLevel, line);
}

// Copies of paragraph before it, one per scalar in value, each filled, then given its
// level and parsed.
void insert_list_item(pugi::xml_node paragraph, const std::string& paragraph_text,
                      const base::json::Value& value, std::string_view contains) {
  std::string text;
  auto insert = [&](const base::json::Value& scalar, std::uint8_t level) {
    replace_all_into(paragraph_text, contains, json_value_to_xml_text(scalar), text);
    const Tree copy(replace_attribute_in_tag(text, kLevelQuery, "w:val", std::to_string(level)));
    insert_copies(paragraph, copy.root(), Where::Before);
  };
  for_each_list_entry(value, kListLevel, insert);
}

// The paragraph text with the level edit made, as replace_attribute_in_tag gives it, and
// the writer of its copies. Filling after the edit gives what filling before it gives:
// the values go into data only, and a value in a level is overwritten either way.
struct LevelTemplate {
  LevelTemplate(std::string_view paragraph_text, std::uint8_t level,
                std::span<const std::string> group)
      : text(with_level(paragraph_text, level)), writer(text, group) {}

  static std::string with_level(std::string_view paragraph_text, std::uint8_t level) {
    const Tree copy(paragraph_text);
    const Selection levels = XPath(kLevelQuery).select(copy);
    const std::string digits = std::to_string(level);
    if (const auto* nodes = std::get_if<Nodes>(&levels))
      for (auto node : *nodes) set_attribute(node, "w:val", digits.c_str());
    return copy.serialise();
  }

  std::string text;
  CopyWriter writer;
};

// All copies of an element paragraph as the filling, level edit, parse and serialisation
// of each gives them, written straight from the paragraph's text; nothing when a copy is
// not of the simple kind. `around` is the size of the part that holds the paragraph.
std::optional<std::string> list_copies(std::string_view paragraph_text,
                                       const base::json::Value& value, const std::string& search,
                                       std::size_t around) {
  const std::span<const std::string> group(&search, 1);
  if (!fills_data_only(paragraph_text, group)) return std::nullopt;
  std::array<std::unique_ptr<LevelTemplate>, 256> levels;
  const auto writer = [&](std::uint8_t level) -> CopyWriter& {
    auto& made = levels[level];
    if (!made) made = std::make_unique<LevelTemplate>(paragraph_text, level, group);
    return made->writer;
  };
  // Room for the part's text too: a long list is then placed in the part's text without
  // a copy of it (Tree::take_serialised).
  std::uint64_t size = around + around / 8 + (std::size_t{64} << 10);
  auto add_room = [&](const base::json::Value& entry, std::uint8_t level) {
    size += writer(level).estimate(entry_cells(entry));
  };
  for_each_list_entry(value, kListLevel, add_room);
  std::string copies;
  platform::reserve_large(copies, static_cast<std::size_t>(size));
  bool simple = true;
  auto append = [&](const base::json::Value& entry, std::uint8_t level) {
    // A NUL makes the filled copy unreadable even where the level then overwrites the
    // value: the parsing path reports it.
    simple = simple && entry.as_string().find('\0') == std::string_view::npos &&
             writer(level).append(copies, entry_cells(entry));
  };
  for_each_list_entry(value, kListLevel, append);
  if (!simple) return std::nullopt;
  return copies;
}

// The copies of paragraph for value, placed before it. Written as text when they can be:
// a long list then costs neither a parse per copy nor their nodes.
void expand_list_paragraph(Tree& doc, pugi::xml_node paragraph, const std::string& paragraph_text,
                           const base::json::Value& value, const std::string& search,
                           std::size_t around) {
  if (paragraph.type() == pugi::node_element) {
    if (auto copies = list_copies(paragraph_text, value, search, around)) {
      if (!copies->empty()) doc.insert_serialised_before(std::move(*copies), paragraph);
      log_list_item_lines(value);
      return;
    }
  }
  insert_list_item(paragraph, paragraph_text, value, search);
}

// Whether a text in the serialiser's form holds an element that `query` ("//name")
// selects; nothing when that cannot be told from the text alone. Data and attribute
// values hold "<" only as "&lt;", so only comments and instructions could fake a tag.
std::optional<bool> holds_element(std::string_view serialised, std::string_view query) {
  if (!query.starts_with("//")) return std::nullopt;
  const std::string_view name = query.substr(2);
  const auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == ':';
  };
  if (name.empty() || !std::ranges::all_of(name, name_char)) return std::nullopt;
  if (serialised.find("<!--") != std::string_view::npos ||
      serialised.find("<?", 1) != std::string_view::npos)
    return std::nullopt;
  const std::string start = "<" + std::string(name);
  for (auto at = serialised.find(start); at != std::string_view::npos;
       at = serialised.find(start, at + 1)) {
    const std::size_t after = at + start.size();
    if (after < serialised.size() &&
        (serialised[after] == ' ' || serialised[after] == '>' || serialised[after] == '/'))
      return true;
  }
  return false;
}

// The document's text when none of `searched` stands in it: a search of the serialised
// nodes then finds nothing, whatever the walk. Raw text holding one of them is not
// serialised for nothing first.
std::optional<std::string> text_without(const Tree& doc, std::string_view xml,
                                        std::span<const std::string> searched) {
  const auto absent_from = [&](std::string_view text) {
    return std::ranges::none_of(searched, [&](const std::string& search) {
      return text.find(search) != std::string_view::npos;
    });
  };
  if (!absent_from(xml)) return std::nullopt;
  std::string text = doc.serialise();
  if (!absent_from(text)) return std::nullopt;
  return text;
}

}  // namespace

std::string replace_content_by_query_checkbox(std::string_view xml, std::string_view contains,
                                              const base::json::Value& value, std::uint64_t max,
                                              bool serialised) {
  LOG_DEBUG(base::log::kXml, "(replace_content_by_query_checkbox) contains: {}", base::log::escape_controls(contains));
  // An attribute value holding the placeholder stands in the text as this.
  if (serialised && xml.find(serialised_form(contains)) == std::string_view::npos)
    return std::string(xml);
  Tree doc(xml);
  const bool ticked = is_ticked(value);
  const char* const state = ticked ? "1" : "0";

  const XPath checked("w14:checkbox/w14:checked");
  const XPath box_text("w:sdtContent/w:r/w:t");
  const Tree box(ticked ? kBoxTicked : kBoxClear);
  tick_checkboxes(doc, "//w:sdt/w:sdtPr/w:tag", contains, max, [&](pugi::xml_node tag) {
    Selection result;
    const auto properties = tag.parent();
    if (const Nodes* states = select_logged(checked, properties, result); states && !states->empty())
      set_attribute(states->front(), "w14:val", state);
    if (const Nodes* texts = select_logged(box_text, properties.parent(), result);
        texts && !texts->empty()) {
      insert_copies(texts->front(), box.root(), Where::After);
      doc.remove(texts->front());
    }
  });

  const XPath default_state("w:checkBox/w:default");
  tick_checkboxes(doc, "//w:fldChar/w:ffData/w:statusText", contains, max,
                  [&](pugi::xml_node status) {
                    Selection result;
                    if (const Nodes* states = select_logged(default_state, status.parent(), result);
                        states && !states->empty())
                      set_attribute(states->front(), "w:val", state);
                  });
  return doc.serialise();
}

std::optional<std::string> replace_content_by_query_list(std::string_view xml,
                                                         std::string_view tag,
                                                         std::string_view contains,
                                                         const base::json::Value& value,
                                                         std::uint64_t max, bool serialised) {
  LOG_DEBUG(base::log::kXml, "(replace_content_by_query_list) tag: {} contains: {}", base::log::escape_controls(tag),
            base::log::escape_controls(contains));
  const std::string search = serialised_form(contains);
  if (serialised && xml.find(search) == std::string_view::npos) {
    if (const std::optional<bool> holds = holds_element(xml, tag))
      return *holds ? std::optional<std::string>(xml) : std::nullopt;
  }
  Tree doc(xml);
  const Selection selection = XPath(tag).select(doc);
  if (const auto* error = std::get_if<std::string>(&selection)) {
    LOG_ERROR(base::log::kXml, "{}", *error);
    return std::nullopt;
  }
  const Nodes& paragraphs = std::get<Nodes>(selection);
  if (paragraphs.empty()) return std::nullopt;
  if (auto unchanged = text_without(doc, xml, std::span(&search, 1))) return unchanged;
  Removed removed(doc);
  std::uint64_t counter = 1;
  for (auto paragraph : paragraphs) {
    if (!within_limit(counter, max)) break;
    const bool out_of_document = removed.contains(paragraph);
    // A match inside an expanded one changes nothing that is written; it only counts
    // towards the limit and shows its lines.
    if (out_of_document && max == 0 && !base::log::may_pass(base::log::Level::Debug)) continue;
    std::string text;
    doc.serialise_into(text, paragraph);
    if (text.find(search) == std::string::npos) continue;
    if (out_of_document) {
      log_list_item_lines(value);
    } else {
      expand_list_paragraph(doc, paragraph, text, value, search, xml.size());
      removed.remove(paragraph);
    }
    ++counter;
  }
  return doc.take_serialised();
}

std::optional<std::string> replace_content_by_query_table(std::string_view xml,
                                                          std::string_view tag,
                                                          std::span<const std::string> placeholders,
                                                          const base::json::Value& values,
                                                          std::uint64_t max) {
  LOG_DEBUG(base::log::kXml, "(replace_content_by_query_table) {} {}", base::log::escape_controls(tag),
            base::log::escape_controls(group_list_text(placeholders)));
  Tree doc(xml);
  const Selection selection = XPath(tag).select(doc);
  if (const auto* error = std::get_if<std::string>(&selection)) {
    LOG_WARN(base::log::kXml, "{}", *error);
    return std::nullopt;
  }
  const Nodes& rows = std::get<Nodes>(selection);
  if (rows.empty()) return std::nullopt;

  std::vector<std::string> group;
  group.reserve(placeholders.size());
  for (const std::string& placeholder : placeholders) group.push_back(serialised_form(placeholder));
  if (auto unchanged = text_without(doc, xml, group)) return unchanged;
  Removed removed(doc);
  std::string template_text;
  Nodes template_rows;
  std::size_t found = 0;
  std::uint64_t block = 1;
  for (auto row : rows) {
    if (!within_limit(block, max)) break;
    std::string row_text;
    bool serialised = false;
    for (const auto& placeholder : group) {
      if (!serialised) {
        doc.serialise_into(row_text, row);
        serialised = true;
      }
      if (row_text.find(placeholder) == std::string::npos) continue;
      ++found;
      if (template_text.find(row_text) == std::string::npos) {
        template_text += row_text;
        template_rows.push_back(row);
      }
    }
    if (found == group.size()) {
      // A block completed inside removed rows is made of removed rows only.
      if (!removed.contains(row)) expand_block(doc, row, template_text, group, values);
      for (auto template_row : template_rows) removed.remove(template_row);
      template_text.clear();
      template_rows.clear();
      found = 0;
      ++block;
    } else if (found > group.size()) {
      break;  // more hits than texts: this block can never complete
    }
  }
  return doc.take_serialised();
}

}  // namespace tavrolin::document
