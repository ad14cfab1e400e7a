// Document properties, settings, page colour and the section layout writes.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "document/document.hpp"
#include "document/values.hpp"
#include "xml/xml.hpp"

namespace tavrolin::document {

namespace {

using package::kAppPropertiesPart;
using package::kCorePropertiesPart;
using package::kMainDocumentPart;
using package::kSettingsPart;
using package::kStylesPart;

// Short names for the section-property query expressions that set_layout, set_columns and
// set_page_borders pass as the tag to edit.
constexpr std::string_view kPgMar = document::kPageMarginsQuery;
constexpr std::string_view kPgSz = document::kPageSizeQuery;
constexpr std::string_view kCols = document::kColumnsQuery;

// Reads a part as text, hands it to `edit` and stores what comes back. An absent part is
// skipped; an edit that gives nothing leaves the part as it was.
template <class Edit>
void edit_part(Docx& doc, std::string_view name, Edit&& edit) {
  // An absent part gives no pointer, and the function returns before any edit runs.
  const std::string* bytes = package::get_content(doc.files, name);
  if (bytes == nullptr) return;
  // The part's bytes must be UTF-8 before the edit sees them as text.
  std::optional<std::string> result = edit(package::require_utf8(*bytes));
  // An empty optional discards the edit, so the stored bytes stay exactly as read.
  if (result) package::add_content(doc.files, name, std::move(*result));
}

}  // namespace

void set_app_property(Docx& doc, std::string_view content, std::string_view tag,
                      std::string_view tag_parent) {
  // The result of insert_or_replace_tag is stored only when it holds a text.
  edit_part(doc, kAppPropertiesPart, [&](std::string_view xml) {
    return xml::insert_or_replace_tag(xml, content, tag, tag_parent);
  });
}

void set_core_property(Docx& doc, std::string_view content, std::string_view tag,
                       std::string_view tag_parent) {
  edit_part(doc, kCorePropertiesPart, [&](std::string_view xml) {
    return xml::insert_or_replace_tag(xml, content, tag, tag_parent);
  });
}

void set_document_attribute(Docx& doc, std::string_view tag, std::string_view attribute,
                            std::string_view value) {
  // This edit gives a plain string, which is wrapped so that a present part is always stored
  // again.
  edit_part(doc, kMainDocumentPart, [&](std::string_view xml) {
    return std::optional(xml::replace_attribute_in_tag(xml, tag, attribute, value));
  });
}

void set_setting(Docx& doc, std::string_view content, std::string_view tag,
                 std::string_view attribute_name, std::string_view attribute_value,
                 std::string_view tag_parent) {
  // The new content is appended inside tag_parent when tag is missing, and the attribute is
  // updated when the tag is found.
  edit_part(doc, kSettingsPart, [&](std::string_view xml) {
    return xml::insert_or_update_xml_tag(xml, content, tag, attribute_name, attribute_value,
                                         "append", tag_parent);
  });
}

void set_styles_attribute(Docx& doc, std::string_view tag, std::string_view attribute,
                          std::string_view value) {
  edit_part(doc, kStylesPart, [&](std::string_view xml) {
    return std::optional(xml::replace_attribute_in_tag(xml, tag, attribute, value));
  });
}

// Edits two parts. The document gets a w:background placed before w:body, and the settings part
// gains w:displayBackgroundShape only when it has none.
void set_page_color(Docx& doc, std::string_view color) {
  // The colour is escaped where it is parsed as part of the new element, and passed
  // plain where it replaces the attribute of an existing one.
  const std::string background =
      fmt::format("<w:background w:color=\"{}\" />", xml::escape_text(color));
  edit_part(doc, kMainDocumentPart, [&](std::string_view xml) {
    return xml::insert_or_update_xml_tag(xml, background, "//w:background", "w:color", color,
                                         "before", "//w:body");
  });
  edit_part(doc, kSettingsPart, [](std::string_view xml) {
    return xml::insert_tag_if_not_exists(xml, "<w:displayBackgroundShape/>",
                                         "//w:displayBackgroundShape", "//w:settings");
  });
}

// layout is taken by value so that its orientation string can be moved into the list of writes.
void set_layout(Docx& doc, document::PageLayout layout) {
  struct Write {
    std::string_view tag;
    std::string_view attribute;
    std::string value;
  };
  // The twelve writes are built before the edit, which reads them by reference, and all of them go
  // through one PartEdit, so the part is parsed and serialised once.
  const Write writes[] = {
      {kPgMar, "w:top", fmt::format("{}", layout.top)},
      {kPgMar, "w:right", fmt::format("{}", layout.right)},
      {kPgMar, "w:bottom", fmt::format("{}", layout.bottom)},
      {kPgMar, "w:left", fmt::format("{}", layout.left)},
      {kPgMar, "w:header", fmt::format("{}", layout.header)},
      {kPgMar, "w:footer", fmt::format("{}", layout.footer)},
      {kPgMar, "w:gutter", fmt::format("{}", layout.gutter)},
      {kPgSz, "w:h", fmt::format("{}", layout.height)},
      {kPgSz, "w:w", fmt::format("{}", layout.width)},
      {kPgSz, "w:orient", std::move(layout.orientation)},
      {kCols, "w:num", fmt::format("{}", layout.column_count)},
      {kCols, "w:space", fmt::format("{}", layout.column_space)},
  };
  edit_part(doc, kMainDocumentPart, [&](std::string_view xml) {
    xml::PartEdit edit(xml);
    for (const Write& write : writes)
      edit.replace_attribute_in_tag(write.tag, write.attribute, write.value);
    return std::optional(edit.text());
  });
}

void set_columns(Docx& doc, const base::json::Value& columns) {
  edit_part(doc, kMainDocumentPart, [&](std::string_view xml) {
    // One parse for all steps: a list of many columns would otherwise parse and write
    // the growing part once per column.
    xml::PartEdit edit(xml);
    const base::json::Value& number = columns["number"];
    // Each of "number" and "space" is written only when present, as its scalar text.
    if (number.present()) edit.replace_attribute_in_tag(kCols, "w:num", base::json::scalar_text(number));
    if (const base::json::Value& space = columns["space"]; space.present())
      edit.replace_attribute_in_tag(kCols, "w:space", base::json::scalar_text(space));
    const base::json::Value& list = columns["columns"];
    // A present "columns" list always clears the existing w:col elements, so an empty list leaves
    // w:cols with no w:col children and its w:num untouched.
    if (list.present()) {
      edit.remove_tags("//w:sectPr/w:cols/w:col");
      if (list.length() > 0) {
        // An explicit "number" wins over the list length. For example, three columns with no
        // "number" set w:num to "3", while "number": 2 keeps 2.
        if (!number.present())
          edit.replace_attribute_in_tag(kCols, "w:num", fmt::format("{}", list.length()));
        // Setting w:equalWidth to "0" makes the widths in each w:col count.
        edit.replace_attribute_in_tag(kCols, "w:equalWidth", "0");
        // A w:col never matches the expression of the w:cols it goes into.
        std::vector<std::string> contents;
        contents.reserve(list.elements().size());
        // For example, {"width": 3000, "space": 720} becomes <w:col w:w="3000" w:space="720"/>,
        // and the elements are appended to w:cols in list order.
        for (const base::json::Value& column : list.elements())
          contents.push_back(fmt::format("<w:col w:w=\"{}\" w:space=\"{}\"/>",
                                         json_value_to_xml_text(column["width"]),
                                         json_value_to_xml_text(column["space"])));
        edit.insert_xml_contents(contents, "append", kCols);
      }
    }
    return std::optional(edit.text());
  });
}

void set_page_borders(Docx& doc, const base::json::Value& borders) {
  edit_part(doc, kMainDocumentPart, [&](std::string_view xml) {
    xml::PartEdit edit(xml);
    // Existing borders are removed first so that the section keeps a single w:pgBorders.
    edit.remove_tags("//w:sectPr/w:pgBorders");
    const std::string element = document::page_borders_xml(borders);
    // When the insert after w:pgMar fails, nothing is returned, so the removal above is discarded
    // too and the part keeps its old borders.
    if (!edit.insert_xml_contents(std::span(&element, 1), "after", kPgMar)) return std::optional<std::string>();
    return std::optional(edit.text());
  });
}

}  // namespace tavrolin::document
