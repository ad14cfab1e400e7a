// The xml layer: the editing toolbox. Each call parses one part's text, selects with
// XPath, edits, and gives the whole part back as text; tree.hpp is the tree the calls work
// on, for code that edits nodes itself. The layer knows neither JSON nor documents: tags,
// attributes and contents come as text from the layers above. It uses base and pugixml.
#pragma once

#include <memory>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Where insert_xml_content puts content.
struct Place {
  std::string_view position;
  std::string_view tag_target;
};
// insert_xml_content at the first place whose target selects something, the part parsed
// once; nothing when none does.
std::optional<std::string> insert_xml_content(std::string_view xml, std::string_view content,
                                              std::initializer_list<Place> places);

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

// Escapes "&", "<", ">" and the double quote: text then stands in character data and in
// double-quoted attribute values. Log lines show plain values in this form.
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

}  // namespace tavrolin::xml
