// The sections layer: the JSON data file's sections, each applied to the document by its
// handler. It uses document and the layers below it (package, xml, base).
#pragma once

#include <string_view>

#include "document/document.hpp"
#include "base/json.hpp"

namespace tavrolin::sections {

void handle_design(document::Docx& doc, const base::json::Value& section);
void handle_layout(document::Docx& doc, const base::json::Value& section);
void handle_properties(document::Docx& doc, const base::json::Value& section);
void handle_settings(document::Docx& doc, const base::json::Value& section);
void handle_template(document::Docx& doc, const base::json::Value& section);

}  // namespace tavrolin::sections
