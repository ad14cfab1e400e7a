// XML editing toolbox: each call parses one part's text, selects with XPath, edits,
// and gives the whole part back as text. Also the checkbox, list and table fill-in.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace tavrolin::xml {

using Texts = std::vector<std::string>;

std::optional<std::string> insert_or_replace_tag(std::string_view xml, std::string_view content,
                                                 std::string_view tag, std::string_view tag_parent);

std::optional<std::string> insert_or_update_xml_tag(std::string_view xml, std::string_view content,
                                                    std::string_view tag,
                                                    std::string_view attribute_name,
                                                    std::string_view attribute_value,
                                                    std::string_view position,
                                                    std::string_view tag_parent);

std::optional<std::string> insert_tag_if_not_exists(std::string_view xml, std::string_view content,
                                                    std::string_view tag,
                                                    std::string_view tag_parent);

// position: "after", "before" or "append"; any other text inserts nothing.
std::optional<std::string> insert_xml_content(std::string_view xml, std::string_view content,
                                              std::string_view position,
                                              std::string_view tag_target);

std::optional<std::string> remove_tags(std::string_view xml, std::string_view tag);

// value is plain (unescaped) text; the serialiser escapes it.
std::string replace_attribute_in_tag(std::string_view xml, std::string_view tag,
                                     std::string_view attribute, std::string_view value);

namespace tree {
class Tree;
}

// Several edits of one part on a single parse. Each call gives the text that the function
// of the same name would give on the text the previous call left, and writes the same
// debug line; the text is serialised once, by text(). A part with many edits (a column
// per entry of a long list) then costs its size once, not once per edit.
class PartEdit {
 public:
  explicit PartEdit(std::string_view xml);
  ~PartEdit();
  PartEdit(const PartEdit&) = delete;
  PartEdit& operator=(const PartEdit&) = delete;

  void replace_attribute_in_tag(std::string_view tag, std::string_view attribute,
                                std::string_view value);
  // False (and the text unchanged) when tag cannot be evaluated.
  bool remove_tags(std::string_view tag);
  // insert_xml_content with each content in turn. The targets are selected once, so the
  // contents must not bring matches of tag_target of their own. False (and nothing
  // inserted) when tag_target selects nothing or cannot be evaluated.
  bool insert_xml_contents(std::span<const std::string> contents, std::string_view position,
                           std::string_view tag_target);

  // The text as it stands: the part as given when no call has changed it.
  std::string text() const;

 private:
  tree::Tree& tree();

  std::string_view xml_;
  std::unique_ptr<tree::Tree> tree_;
  bool changed_ = false;
};

std::optional<Texts> get_attribute_values_where(std::string_view xml, std::string_view query,
                                                std::string_view attribute,
                                                std::string_view filter_attribute,
                                                std::string_view filter_value);

std::optional<Texts> get_attribute_values(std::string_view xml, std::string_view query,
                                          std::string_view attribute);

// base::json::scalar_text with "&", "<", ">" and the double quote escaped, so the text is
// safe in character data and in double-quoted attribute values.
std::string json_value_to_xml_text(const base::json::Value& value);

// Whether a string of the value holds a character XML 1.0 cannot hold
// (base::utf8::has_xml_disallowed): no reader can show them, and one of them makes the whole
// document unreadable.
bool holds_xml_disallowed(const base::json::Value& value);

// JSON values as an XML part can hold them: without those characters. Copies live as
// long as this object.
class XmlWritableValues {
 public:
  // value itself when none of its strings holds such a character; otherwise a copy whose
  // strings are without them, after a warn line under `target` for each string that lost
  // any, naming it by its place in the data file ("place", "place[2].width", ...).
  const base::json::Value& of(const base::json::Value& value, std::string_view place,
                        std::string_view target);

 private:
  base::json::Value copy(const base::json::Value& value, std::string& place, std::string_view target);

  std::deque<std::string> strings_;
  std::deque<std::vector<base::json::Value>> arrays_;
  std::deque<std::vector<base::json::Member>> objects_;
  std::deque<base::json::Value> roots_;
};

// Escapes "&", "<", ">" and the double quote (the escaping of json_value_to_xml_text).
std::string escape_text(std::string_view text);

// The reference the serialiser writes for c in character data and attribute values:
// & > < " ' as references; empty for a byte written as it is.
constexpr std::string_view serialised_reference(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '>': return "&gt;";
    case '<': return "&lt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return {};
  }
}

// Gives text to put in pieces as the serialiser writes it: runs of plain bytes and the
// references of serialised_reference between them.
template <class Put>
void for_escaped_pieces(std::string_view text, Put put) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view reference = serialised_reference(text[i]);
    if (reference.empty()) continue;
    put(text.substr(run, i - run));
    put(reference);
    run = i + 1;
  }
  put(text.substr(run));
}

// Checkbox, list and table fill-in. max 0 means no limit. `serialised` vouches that xml is
// the text an earlier edit gave (well-formed, in the serialiser's form): a text in which
// nothing can change is then given back as it is, without parsing it.
std::string replace_content_by_query_checkbox(std::string_view xml, std::string_view contains,
                                              const base::json::Value& value, std::uint64_t max,
                                              bool serialised = false);

std::optional<std::string> replace_content_by_query_list(std::string_view xml,
                                                         std::string_view tag,
                                                         std::string_view contains,
                                                         const base::json::Value& value,
                                                         std::uint64_t max,
                                                         bool serialised = false);

std::optional<std::string> replace_content_by_query_table(std::string_view xml,
                                                          std::string_view tag,
                                                          std::span<const std::string> group,
                                                          const base::json::Value& values,
                                                          std::uint64_t max);

}  // namespace tavrolin::xml
