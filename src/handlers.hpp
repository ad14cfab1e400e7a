// JSON data file sections, and the conversion through LibreOffice.
#pragma once

#include <string_view>

#include "docx.hpp"
#include "json.hpp"

namespace tavrolin::handlers {

// Each handler applies one section of the JSON data file to the open document.
void handle_design(docx::Docx& doc, const json::Value& section);
void handle_layout(docx::Docx& doc, const json::Value& section);
void handle_properties(docx::Docx& doc, const json::Value& section);
void handle_settings(docx::Docx& doc, const json::Value& section);
void handle_template(docx::Docx& doc, const json::Value& section);

// Runs the LibreOffice conversion from source to target, with settings read from config.
void transform(std::string_view target, std::string_view source, const json::Value& config);

}  // namespace tavrolin::handlers
