/*
 * Drives one run: parses the command line, sets up the console and logging, logs the version,
 * probes certificate locations, then runs one action. The default action fills the template with
 * each HTML input in order, applies the JSON data sections and saves the DOCX. The listing actions
 * print style or variable names as JSON, and transform hands the first input to the converter.
 */
#include "app/run.hpp"

#include <string>

#include "app/cli.hpp"
#include "app/transform.hpp"
#include "document/document.hpp"
#include "document/links.hpp"
#include "sections/sections.hpp"
#include "html/pipeline.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "app/readers.hpp"
#include "platform/certs.hpp"
#include "platform/console.hpp"
#include "base/url.hpp"
#include "package/zip.hpp"

namespace tavrolin::app {

namespace {

using app::RunOptions;

// Builds one JSON object line, for example {"k":["x","y"]}, with keys in the lists' iteration
// order; a failed write is fatal.
void print_name_lists(const document::NameLists& lists) {
  std::string out = "{";
  bool first_key = true;
  for (const auto& [key, names] : lists) {
    if (!first_key) out += ',';
    first_key = false;
    base::json::append_quoted(out, key);
    out += ":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ',';
      base::json::append_quoted(out, names[i]);
    }
    out += ']';
  }
  out += "}\n";
  if (!platform::write_stdout(out)) base::fatal("Failed to write to standard output");
}

void run_default(const RunOptions& options) {
  document::Docx doc = document::open_document(app::parse_template(options.template_name));
  // Each fragment goes in before the next input is converted: a later input sees the
  // bookmarks and hyperlink relationships of the earlier ones.
  document::BookmarkIds bookmarks;
  for (const auto& input : options.input) {
    LOG_INFO(base::log::kParsers, "Parse HTML: {}", base::url::shown_path(input));
    std::string fragment;
    {  // the links' tree of the relationships part is gone before the fragment goes in
      document::PageLinks links(doc.files, bookmarks);
      fragment = html::parse_html(app::read_text_file(input), input, app::read_stylesheet,
                                  html::DocumentLinks::of(links));
      links.store();
    }
    document::insert_content(doc.files, fragment);
  }
  // Data files are applied in turn, and within each the sections run in this fixed order whatever
  // their order in the JSON; an absent key is skipped.
  for (const auto& path : options.data) {
    base::json::Document data = app::parse_json(path);
    const base::json::Value& root = data.root();
    if (const auto& s = root["design"]; s.present()) sections::handle_design(doc, s);
    if (const auto& s = root["layout"]; s.present()) sections::handle_layout(doc, s);
    if (const auto& s = root["properties"]; s.present()) sections::handle_properties(doc, s);
    if (const auto& s = root["settings"]; s.present()) sections::handle_settings(doc, s);
    if (const auto& s = root["template"]; s.present()) sections::handle_template(doc, s);
  }
  document::strip_newlines(doc.files);
  LOG_INFO(base::log::kMain, "Save DOCX as {}", base::log::escape_controls(options.output));
  package::save_zip(doc.files, options.output);
}

void run_listing(const RunOptions& options) {
  document::Docx doc = document::open_document(app::parse_template(options.template_name));
  print_name_lists(options.action == "get_styles" ? document::get_styles(doc.files)
                                                  : document::get_variables(doc.files));
}

[[noreturn]] void fail_missing_transform_input() {
  LOG_ERROR(base::log::kMain, "An input value is needed when transforming a document.");
  base::fatal("An input value is needed when transforming a document.");
}

void run_transform(const RunOptions& options) {
  // Only the first input is converted; any others are ignored.
  if (options.input.empty()) fail_missing_transform_input();
  if (options.data.empty()) {
    app::transform(options.output, options.input.front(), base::json::Value::null());
    return;
  }
  // Each data file runs the conversion again with its own config, on the same input and target.
  for (const auto& path : options.data) {
    base::json::Document data = app::parse_json(path);
    app::transform(options.output, options.input.front(), data.root()["config"]);
  }
}

}  // namespace

void run(int argc, const char* const* argv) {
  // Parsing comes first, so help, version and usage errors throw Exit before any console or
  // logging setup.
  const RunOptions options = app::parse_command_line(argc, argv);
  platform::enable_virtual_terminal();
  base::log::init_logging(options.verbosity, platform::write_stdout);
  LOG_INFO(base::log::kMain, "tavrolin version: {}", app::kVersion);
  platform::probe_certificate_locations();

  // parse_command_line admits only these action names, with default when none is given, so exactly
  // one branch runs.
  if (options.action == "default") {
    run_default(options);
  } else if (options.action == "get_styles" || options.action == "get_variables") {
    run_listing(options);
  } else if (options.action == "transform") {
    run_transform(options);
  }
}

}  // namespace tavrolin::app
