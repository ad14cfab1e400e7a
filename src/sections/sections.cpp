// The sections of a JSON data file, applied to the open document.
#include "sections/sections.hpp"

#include <array>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "document/values.hpp"

namespace tavrolin::sections {

namespace {

// Plain text for attribute values that replace existing ones (the serialiser escapes
// them); escaped text for element contents and log lines.
struct ValueTexts {
  std::string plain;
  std::string escaped;
};

// Both texts come from the same value, so callers can log the escaped one and write the plain one.
ValueTexts texts_of(const base::json::Value& value) {
  return {base::json::scalar_text(value), document::json_value_to_xml_text(value)};
}

using ::tavrolin::base::text::ascii_lower;

struct Stamp {
  std::string year, month, day, hour, minute, second;
};

// The clock is read once, so all six fields describe one instant in UTC, which matches the Z
// suffix in the stamp templates. tm_mon counts from 0 and tm_year from 1900; {:02} pads, so tm_mon
// 0 becomes "01" and tm_mday 5 becomes "05".
Stamp utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  return {fmt::format("{}", tm.tm_year + 1900), fmt::format("{:02}", tm.tm_mon + 1),
          fmt::format("{:02}", tm.tm_mday),     fmt::format("{:02}", tm.tm_hour),
          fmt::format("{:02}", tm.tm_min),      fmt::format("{:02}", tm.tm_sec)};
}

// Chooses how a property row is applied. CoreStamp takes a flag and writes the current time, App
// goes to the app properties with kAppParent, and Core goes to the core properties with
// kCoreParent.
enum class PropertyPart : std::uint8_t { CoreStamp, App, Core };

// key is the JSON member name. message and content are runtime format strings, with one
// placeholder for a value or six for a stamp. tag is the XPath of the element that is replaced or
// added.
struct PropertyRow {
  std::string_view key;
  PropertyPart part;
  std::string_view message;
  std::string_view content;
  std::string_view tag;
};

// Rows are applied and logged in this table's order, whatever order the data file uses.
constexpr std::array<PropertyRow, 12> kProperties{{
    {"auto_created_at", PropertyPart::CoreStamp, "Set auto created date value: {}-{}-{} {}:{}:{}",
     "<dcterms:created xsi:type=\"dcterms:W3CDTF\">{}-{}-{}T{}:{}:{}Z</dcterms:created>",
     "//cp:coreProperties/dcterms:created"},
    {"auto_modified_at", PropertyPart::CoreStamp,
     "Set auto updated date value: {}-{}-{} {}:{}:{}",
     "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">{}-{}-{}T{}:{}:{}Z</dcterms:modified>",
     "//cp:coreProperties/dcterms:modified"},
    {"app_version", PropertyPart::App, "Set app version: {}", "<AppVersion>{}</AppVersion>",
     "//Properties/AppVersion"},
    {"category", PropertyPart::Core, "Set category: {}", "<cp:category>{}</cp:category>",
     "//cp:coreProperties/cp:category"},
    {"content_status", PropertyPart::Core, "Set content status: {}",
     "<cp:contentStatus>{}</cp:contentStatus>", "//cp:coreProperties/cp:contentStatus"},
    {"creator", PropertyPart::Core, "Set creator: {}", "<dc:creator>{}</dc:creator>",
     "//cp:coreProperties/dc:creator"},
    {"description", PropertyPart::Core, "Set description: {}",
     "<dc:description>{}</dc:description>", "//cp:coreProperties/dc:description"},
    {"keywords", PropertyPart::Core, "Set keywords: {}", "<cp:keywords>{}</cp:keywords>",
     "//cp:coreProperties/cp:keywords"},
    {"last_modified_by", PropertyPart::Core, "Set last modified by: {}",
     "<cp:lastModifiedBy>{}</cp:lastModifiedBy>", "//cp:coreProperties/cp:lastModifiedBy"},
    {"revision", PropertyPart::Core, "Set revision: {}", "<cp:revision>{}</cp:revision>",
     "//cp:coreProperties/cp:revision"},
    {"subject", PropertyPart::Core, "Set subject: {}", "<dc:subject>{}</dc:subject>",
     "//cp:coreProperties/dc:subject"},
    {"title", PropertyPart::Core, "Set title: {}", "<dc:title>{}</dc:title>",
     "//cp:coreProperties/dc:title"},
}};

constexpr std::string_view kCoreParent = "//cp:coreProperties";
constexpr std::string_view kAppParent = "//Properties";

// The flag counts only when its XML text lowercases to "true", so true, "TRUE" and "True" all
// stamp. Any other value, such as false or "yes", is skipped with no log line.
void apply_stamp(document::Docx& doc, const PropertyRow& row, const base::json::Value& value) {
  if (ascii_lower(document::json_value_to_xml_text(value)) != "true") return;
  const Stamp s = utc_now();
  LOG_INFO(base::log::kHandlers, fmt::runtime(row.message), s.year, s.month, s.day, s.hour, s.minute,
           s.second);
  document::set_core_property(
      doc,
      fmt::format(fmt::runtime(row.content), s.year, s.month, s.day, s.hour, s.minute, s.second),
      row.tag, kCoreParent);
}

// Each setting row is written into the settings part under kSettingsParent. content has one
// placeholder, except the proof_state row, which has two.
struct SettingRow {
  std::string_view key;
  std::string_view message;
  std::string_view content;
  std::string_view tag;
};

// The proof_state and lang rows get extra handling in handle_settings, which picks them out by
// key.
constexpr std::array<SettingRow, 13> kSettings{{
    {"align_borders_and_edges", "Set align borders and edges: {}",
     "<w:alignBordersAndEdges w:val=\"{}\" />", "//w:alignBordersAndEdges"},
    {"decimal_symbol", "Set decimal symbol: {}", "<w:decimalSymbol w:val=\"{}\" />",
     "//w:decimalSymbol"},
    {"do_not_shade_form_data", "Set do not shade form data: {}",
     "<w:doNotShadeFormData w:val=\"{}\" />", "//w:doNotShadeFormData"},
    {"do_not_track_formatting", "Set do not track formatting: {}",
     "<w:doNotTrackFormatting w:val=\"{}\" />", "//w:doNotTrackFormatting"},
    {"do_not_track_moves", "Set do not track moves: {}", "<w:doNotTrackMoves w:val=\"{}\" />",
     "//w:doNotTrackMoves"},
    {"hide_grammatical_errors", "Set hide grammatical errors: {}",
     "<w:hideGrammaticalErrors w:val=\"{}\" />", "//w:hideGrammaticalErrors"},
    {"hide_spelling_errors", "Set hide spelling errors: {}",
     "<w:hideSpellingErrors w:val=\"{}\" />", "//w:hideSpellingErrors"},
    {"lang", "Set lang: {}", "<w:themeFontLang w:val=\"{}\" />", "//w:themeFontLang"},
    {"mirror_margins", "Set mirror margins: {}", "<w:mirrorMargins w:val=\"{}\" />",
     "//w:mirrorMargins"},
    {"proof_state", "Set proof state: {}", "<w:proofState w:spelling=\"{}\" w:grammar=\"{}\" />",
     "//w:proofState"},
    {"track_revisions", "Set track revisions: {}", "<w:trackRevisions w:val=\"{}\" />",
     "//w:trackRevisions"},
    {"view", "Set view: {}", "<w:view w:val=\"{}\" />", "//w:view"},
    {"update_fields", "Set update fields: {}", "<w:updateFields w:val=\"{}\" />",
     "//w:updateFields"},
}};

constexpr std::string_view kSettingsParent = "//w:settings";

struct MarginRow {
  std::string_view key;
  std::string_view attribute;
};

// Only these seven members of "margins" are read; any other member is ignored.
constexpr std::array<MarginRow, 7> kMargins{{
    {"bottom", "w:bottom"},
    {"gutter", "w:gutter"},
    {"header", "w:header"},
    {"footer", "w:footer"},
    {"left", "w:left"},
    {"right", "w:right"},
    {"top", "w:top"},
}};

// Orientation, height and width set attributes on the element found by kPgSz; margins set
// attributes on the one found by kPgMar.
constexpr std::string_view kPgSz = document::kPageSizeQuery;
constexpr std::string_view kPgMar = document::kPageMarginsQuery;

}  // namespace

// Only the "page" member is read. If it is absent, nothing happens and no log line is written.
void handle_design(document::Docx& doc, const base::json::Value& section) {
  const base::json::Value& page = section["page"];
  if (!page.present()) return;
  document::XmlWritableValues writable;
  if (const base::json::Value& borders = page["borders"]; borders.present()) {
    LOG_INFO(base::log::kHandlers, "Set page borders.");
    document::set_page_borders(doc, writable.of(borders, "design.page.borders", base::log::kHandlers));
  }
  // The color is logged escaped with control characters shown, and written as plain text.
  if (const base::json::Value& color = page["color"]; color.present()) {
    const ValueTexts text = texts_of(writable.of(color, "design.page.color", base::log::kHandlers));
    LOG_INFO(base::log::kHandlers, "Set page color: {}", base::log::escape_controls(text.escaped));
    document::set_page_color(doc, text.plain);
  }
}

// Members are applied in this fixed order: size, columns, orientation, margins, height, width.
void handle_layout(document::Docx& doc, const base::json::Value& section) {
  document::XmlWritableValues writable;
  // The size only names a preset: nothing of it is written.
  if (const base::json::Value& size = section["size"]; size.present()) {
    // Unlike the other members, size does not pass through writable.of.
    const ValueTexts text = texts_of(size);
    LOG_INFO(base::log::kHandlers, "Set layout size: {}", base::log::escape_controls(text.escaped));
    document::PageLayout layout;
    // Preset names hold no character that escaping changes, so either text finds them.
    document::set_page_size(layout, text.plain);
    // A fresh PageLayout is built for each call and holds only the preset's size.
    document::set_layout(doc, std::move(layout));
  }
  if (const base::json::Value& columns = section["columns"]; columns.present()) {
    LOG_INFO(base::log::kHandlers, "Set page columns.");
    document::set_columns(doc, writable.of(columns, "layout.columns", base::log::kHandlers));
  }
  if (const base::json::Value& orientation = section["orientation"]; orientation.present()) {
    const ValueTexts text =
        texts_of(writable.of(orientation, "layout.orientation", base::log::kHandlers));
    LOG_INFO(base::log::kHandlers, "Set layout orientation: {}", base::log::escape_controls(text.escaped));
    document::set_document_attribute(doc, kPgSz, "w:orient", text.plain);
  }
  // One log line covers all the margins. A margin missing from the data leaves its attribute as it
  // is.
  if (const base::json::Value& margins = section["margins"]; margins.present()) {
    LOG_INFO(base::log::kHandlers, "Set layout margins.");
    for (const MarginRow& margin : kMargins)
      if (const base::json::Value& value = margins[margin.key]; value.present())
        document::set_document_attribute(
            doc, kPgMar, margin.attribute,
            base::json::scalar_text(writable.of(value, fmt::format("layout.margins.{}", margin.key),
                                          base::log::kHandlers)));
  }
  if (const base::json::Value& height = section["height"]; height.present()) {
    const ValueTexts text = texts_of(writable.of(height, "layout.height", base::log::kHandlers));
    LOG_INFO(base::log::kHandlers, "Set layout height: {}", base::log::escape_controls(text.escaped));
    document::set_document_attribute(doc, kPgSz, "w:h", text.plain);
  }
  if (const base::json::Value& width = section["width"]; width.present()) {
    const ValueTexts text = texts_of(writable.of(width, "layout.width", base::log::kHandlers));
    LOG_INFO(base::log::kHandlers, "Set layout width: {}", base::log::escape_controls(text.escaped));
    document::set_document_attribute(doc, kPgSz, "w:w", text.plain);
  }
}

// Stamp rows skip writable.of, because their value is only a flag and is never written.
void handle_properties(document::Docx& doc, const base::json::Value& section) {
  document::XmlWritableValues writable;
  for (const PropertyRow& row : kProperties) {
    const base::json::Value& given = section[row.key];
    if (!given.present()) continue;
    if (row.part == PropertyPart::CoreStamp) {
      apply_stamp(doc, row, given);  // only asks for a time stamp
      continue;
    }
    const base::json::Value& value =
        writable.of(given, fmt::format("properties.{}", row.key), base::log::kHandlers);
    // The escaped XML text goes inside the content template, because it becomes an element's
    // character data.
    const std::string text = document::json_value_to_xml_text(value);
    const std::string content = fmt::format(fmt::runtime(row.content), text);
    if (row.part == PropertyPart::App) {
      // App rows log the value's message form, while core rows log the escaped text, so the same
      // value can read differently in the two lines.
      LOG_INFO(base::log::kHandlers, fmt::runtime(row.message), base::log::escape_controls(base::json::message_form(value)));
      document::set_app_property(doc, content, row.tag, kAppParent);
    } else {
      LOG_INFO(base::log::kHandlers, fmt::runtime(row.message), base::log::escape_controls(text));
      document::set_core_property(doc, content, row.tag, kCoreParent);
    }
  }
}

void handle_settings(document::Docx& doc, const base::json::Value& section) {
  document::XmlWritableValues writable;
  for (const SettingRow& row : kSettings) {
    const base::json::Value& value = section[row.key];
    if (!value.present()) continue;
    const ValueTexts text =
        texts_of(writable.of(value, fmt::format("settings.{}", row.key), base::log::kHandlers));
    LOG_INFO(base::log::kHandlers, fmt::runtime(row.message), base::log::escape_controls(text.escaped));
    // The single value fills both placeholders, so spelling and grammar get the same state.
    if (row.key == "proof_state") {
      const std::string content = fmt::format(fmt::runtime(row.content), text.escaped, text.escaped);
      // Both calls find the element once the first has added it; the second then only
      // sets w:grammar again.
      for (std::string_view attribute : {"w:spelling", "w:grammar"})
        document::set_setting(doc, content, row.tag, attribute, text.plain, kSettingsParent);
      continue;
    }
    // The template receives the escaped text because it is markup; the attribute value is passed
    // plain.
    document::set_setting(doc, fmt::format(fmt::runtime(row.content), text.escaped), row.tag,
                      "w:val", text.plain, kSettingsParent);
    // lang also sets w:val, w:bidi and w:eastAsia of the default lang element in the styles part,
    // all to the same value. For example, "de-DE" sets all three to "de-DE".
    if (row.key == "lang")
      for (std::string_view attribute : {"w:val", "w:bidi", "w:eastAsia"})
        document::set_styles_attribute(doc, "//w:docDefaults//w:lang", attribute, text.plain);
  }
}

// Members that are not one of the four replace names are ignored. remove_placeholders is handled
// after all replacements, wherever it appears in the file.
void handle_template(document::Docx& doc, const base::json::Value& section) {
  // The replace lists run in the order the file gives them.
  for (const base::json::Member& member : section.members()) {
    if (member.name == "replace_lists")
      document::replace_lists(doc, member.value);
    else if (member.name == "replace_texts")
      document::replace_texts(doc, member.value);
    else if (member.name == "replace_tables")
      document::replace_tables(doc, member.value);
    else if (member.name == "replace_checkboxes")
      document::replace_checkboxes(doc, member.value);
  }
  const base::json::Value& remove = section["remove_placeholders"];
  // This check compares case-sensitively, unlike the stamp flags, so "TRUE" here leaves the
  // placeholders in place.
  if (remove.present() && document::json_value_to_xml_text(remove) == "true") {
    // Variables are collected after the replacements have run, so only the placeholders still left
    // in the files are removed.
    const document::NameLists vars = document::get_variables(doc.files);
    document::remove_placeholders(doc, vars);
  }
}

}  // namespace tavrolin::sections
