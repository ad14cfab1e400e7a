/*
 * Dispatches a parsed command line to one of three actions: converting HTML inputs and applying
 * JSON data to a template document before saving it as a zip, printing a template's style or
 * variable names as JSON, or transforming the first input. run sets up logging and certificate
 * locations before any action, and an action it does not recognise does nothing.
 */
#include "lib.hpp"

#include <string>

#include "cli.hpp"
#include "docx.hpp"
#include "handlers.hpp"
#include "html/pipeline.hpp"
#include "json.hpp"
#include "log.hpp"
#include "parsers.hpp"
#include "platform/certs.hpp"
#include "platform/console.hpp"
#include "platform/url.hpp"
#include "zip.hpp"

namespace tavrolin {

namespace {

using cli::RunOptions;

// Writes one JSON object in a single write, each key mapping to an array of its names in iteration
// order: a key k with names a and b gives {"k":["a","b"]} plus a newline, and empty lists give {}.
void print_name_lists(const docx::NameLists& lists) {
  std::string out = "{";
  bool first_key = true;
  for (const auto& [key, names] : lists) {
    if (!first_key) out += ',';
    first_key = false;
    json::append_quoted(out, key);
    out += ":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ',';
      json::append_quoted(out, names[i]);
    }
    out += ']';
  }
  out += "}\n";
  if (!platform::write_stdout(out)) fatal("Failed to write to standard output");
}

void run_default(const RunOptions& options) {
  docx::Docx doc = docx::open_document(parsers::parse_template(options.template_name));
  // Each fragment goes in before the next input is converted: a later input sees the
  // bookmarks and hyperlink relationships of the earlier ones.
  for (const auto& input : options.input) {
    LOG_INFO(log::kParsers, "Parse HTML: {}", parsers::shown_path(input));
    std::string fragment = html::parse_html(parsers::read_text_file(input), input, doc.files);
    docx::insert_content(doc.files, fragment);
  }
  // Data files are applied in order after all HTML is in; within one file the five sections run in
  // a fixed order and absent sections are skipped.
  for (const auto& path : options.data) {
    json::Document data = parsers::parse_json(path);
    const json::Value& root = data.root();
    if (const auto& s = root["design"]; s.present()) handlers::handle_design(doc, s);
    if (const auto& s = root["layout"]; s.present()) handlers::handle_layout(doc, s);
    if (const auto& s = root["properties"]; s.present()) handlers::handle_properties(doc, s);
    if (const auto& s = root["settings"]; s.present()) handlers::handle_settings(doc, s);
    if (const auto& s = root["template"]; s.present()) handlers::handle_template(doc, s);
  }
  // Runs once, after every input and data file and just before saving.
  docx::strip_newlines(doc.files);
  LOG_INFO(log::kMain, "Save DOCX as {}", log::escape_controls(options.output));
  zip::save_zip(doc.files, options.output);
}

void run_listing(const RunOptions& options) {
  docx::Docx doc = docx::open_document(parsers::parse_template(options.template_name));
  // Any action other than get_styles lists variables; run calls this only for the two listing
  // actions.
  print_name_lists(options.action == "get_styles" ? docx::get_styles(doc.files)
                                                  : docx::get_variables(doc.files));
}

[[noreturn]] void fail_missing_transform_input() {
  LOG_ERROR(log::kMain, "An input value is needed when transforming a document.");
  fatal("An input value is needed when transforming a document.");
}

void run_transform(const RunOptions& options) {
  if (options.input.empty()) fail_missing_transform_input();
  // Only the first input is used; with no data file the transform gets a null config, and with
  // several it runs once per file, each time writing to the same output path.
  if (options.data.empty()) {
    handlers::transform(options.output, options.input.front(), json::Value::null());
    return;
  }
  for (const auto& path : options.data) {
    json::Document data = parsers::parse_json(path);
    handlers::transform(options.output, options.input.front(), data.root()["config"]);
  }
}

}  // namespace

void run(int argc, const char* const* argv) {
  const RunOptions options = cli::parse_command_line(argc, argv);
  log::init_logging(options.verbosity);
  LOG_INFO(log::kMain, "tavrolin version: {}", cli::kVersion);
  platform::probe_certificate_locations();

  if (options.action == "default") {
    run_default(options);
  } else if (options.action == "get_styles" || options.action == "get_variables") {
    run_listing(options);
  } else if (options.action == "transform") {
    run_transform(options);
  }
}

}  // namespace tavrolin
