// The document layer: the open document and the document operations (placeholders,
// properties and settings, fill-ins, section layout, the links a converted page asks
// for). It uses package, xml, base, platform (memory advice) and RE2; it knows nothing
// of HTML.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "document/sectpr.hpp"
#include "package/package.hpp"

namespace tavrolin::document {

using package::PackageParts;

struct Docx {
  PackageParts files;
};

// A placeholder stands in a part's text as "${" name "}".
inline constexpr std::string_view kPlaceholderStart = "${";
inline constexpr std::string_view kPlaceholderEnd = "}";
// The bytes the delimiters are made of.
inline constexpr std::string_view kPlaceholderBytes = "${}";
// Patterns and byte tests spell the delimiters out.
static_assert(kPlaceholderStart == "${" && kPlaceholderEnd == "}");

// Key -> names, keys in byte order.
using NameLists = std::map<std::string, std::vector<std::string>>;

// Document object and placeholders.
Docx open_document(PackageParts parts);
void ensure_document_xml(PackageParts& parts);
std::string fix_split_placeholders(std::string_view text);
void normalize_placeholders(PackageParts& parts);
std::vector<std::string> extract_placeholders(std::string_view text);
void strip_newlines(PackageParts& parts);
NameLists get_styles(const PackageParts& parts);
NameLists get_variables(const PackageParts& parts);
void insert_content(PackageParts& parts, std::string_view content);

// Properties and settings. Texts going into `content` are already escaped; attribute
// values passed on their own are plain text (the serialiser escapes them).
void set_app_property(Docx& doc, std::string_view content, std::string_view tag,
                      std::string_view tag_parent);
void set_core_property(Docx& doc, std::string_view content, std::string_view tag,
                       std::string_view tag_parent);
void set_document_attribute(Docx& doc, std::string_view tag, std::string_view attribute,
                            std::string_view value);
void set_setting(Docx& doc, std::string_view content, std::string_view tag,
                 std::string_view attribute_name, std::string_view attribute_value,
                 std::string_view tag_parent);
void set_styles_attribute(Docx& doc, std::string_view tag, std::string_view attribute,
                          std::string_view value);
// color is plain text.
void set_page_color(Docx& doc, std::string_view color);

// Section layout.
void set_layout(Docx& doc, document::PageLayout layout);
void set_columns(Docx& doc, const base::json::Value& columns);
void set_page_borders(Docx& doc, const base::json::Value& borders);

// Replace items and placeholder removal.
void replace_checkboxes(Docx& doc, const base::json::Value& items);
void replace_lists(Docx& doc, const base::json::Value& items);
void replace_tables(Docx& doc, const base::json::Value& items);
void replace_texts(Docx& doc, const base::json::Value& items);
void remove_placeholders(Docx& doc, const NameLists& vars);

}  // namespace tavrolin::document
