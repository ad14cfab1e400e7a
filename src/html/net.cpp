#include "html/net.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include <re2/re2.h>

#include "base/log.hpp"
#include "base/url.hpp"

namespace tavrolin::html {

namespace {

constexpr std::string_view kBuiltInSheet = "mark {background-color: yellow;}";

// Imports may fan out (a sheet importing one address many times over several levels);
// this bounds the sheets one page loads, built-in and embedded ones included.
constexpr std::size_t kMaxSheetsPerPage = 1000;

// What one page may read of stylesheet files and bodies in all, each address counted
// once. Real pages load a few megabytes of CSS at the most. A run holds 11 to 15 times
// the text for a sheet of ordinary rules, model and cascade index together, but up to 65
// times for the costliest shape measured (long descendant chains, 128 bytes per " a"), so
// this keeps a page's sheets under 2 GB.
constexpr std::uint64_t kMaxSheetTextPerPage = std::uint64_t{24} << 20;

// A sheet parsed once for the page, and the addresses its import rules give.
struct ParsedSheet {
  std::shared_ptr<const Stylesheet> sheet;
  std::vector<std::string> imports;
};

// What one page's loading has gone through so far.
struct Loading {
  std::string_view route;
  const StylesheetReader& reader;
  // The resolved paths of the sheets whose imports are being followed, outermost first.
  std::vector<std::string> chain;
  std::size_t sheets_started = 0;
  // Each address is read and parsed once; a repeat stands at its place as the same sheet.
  std::unordered_map<std::string, ParsedSheet> read;
  std::uint64_t text_read = 0;
};

// Takes one more sheet into the page's count, or ends the run beyond the bound.
void count_sheet(Loading& loading, std::string_view name) {
  if (loading.sheets_started >= kMaxSheetsPerPage) {
    LOG_ERROR(base::log::kParsers, "Stylesheet {} not loaded: a page loads at most {} stylesheets",
              base::url::shown_path(name), kMaxSheetsPerPage);
    base::fatal(fmt::format("more than {} stylesheets for one page", kMaxSheetsPerPage));
  }
  ++loading.sheets_started;
}

// The path read for href: joined onto the route when the route is an http(s)
// URL, href as written otherwise (so relative to the working directory).
std::string css_path(std::string_view href, std::string_view route) {
  LOG_INFO(base::log::kParsers, "Parse CSS: {}", base::url::shown_path(href));
  std::string path;
  if (base::url::is_url(route)) {
    const auto base = base::url::parse_url(route);
    if (!base.url) {
      LOG_ERROR(base::log::kParsers, "Problem parsing URL {}: {}", base::url::shown_path(route), base.error);
      base::fatal(fmt::format("route {} is no URL: {}", base::url::mask_url_password(route), base.error));
    }
    const auto joined = base::url::parse_url(href, &*base.url);
    if (!joined.url) base::fatal(fmt::format("stylesheet reference cannot be joined: {}", joined.error));
    path = joined.url->href();
  } else {
    path = std::string(href);
  }
  LOG_INFO(base::log::kParsers, "Parse CSS after parsing route: {}", base::url::shown_path(path));
  return path;
}

constexpr std::string_view kRemoteOnly =
    "A page fetched over http: or https: takes stylesheets only from http: and https: URLs";

// The text at a resolved path. A page that came over the network reaches only the
// network: a reference such as "x:/y.css" must not read a local file.
std::string read_sheet_text(std::string_view path, std::string_view route, std::uint64_t max_size,
                            const StylesheetReader& read) {
  if (base::url::is_url(route) && !base::url::is_url(path)) {
    LOG_ERROR(base::log::kParsers, "Opening URL {}", base::url::shown_path(path));
    LOG_ERROR(base::log::kParsers, "{}", kRemoteOnly);
    base::fatal(fmt::format("Opening URL {}: {}", base::url::mask_url_password(path), kRemoteOnly));
  }
  auto text = read(path, max_size);
  // Repairing bytes that are not UTF-8 can make the text longer than what was read.
  if (!text || text->size() > max_size) {
    LOG_ERROR(base::log::kParsers, "Stylesheet {} not loaded: a page reads at most {} MiB of stylesheets",
              base::url::shown_path(path), kMaxSheetTextPerPage >> 20);
    base::fatal(fmt::format("more than {} bytes of stylesheets for one page", kMaxSheetTextPerPage));
  }
  return std::move(*text);
}

// Comments that open and close on one line; the dot does not match a line feed.
void remove_comments(std::string& text) {
  static const RE2 comment(R"(/\*(.*?)\*/)", RE2::Latin1);
  if (text.find("/*") != std::string::npos) RE2::GlobalReplace(&text, comment, "");
}

// The address of an "import" at-rule: a Str value, or a url function's first argument
// when that is a Str; nothing otherwise (a function without arguments included).
std::optional<std::string> import_address(const AtRule& rule) {
  if (rule.name != "import" || !rule.value) return std::nullopt;
  const CssValue* value = &*rule.value;
  if (value->kind == CssValue::Kind::Function) {
    if (value->args.empty()) return std::nullopt;
    value = &value->args.front();
  }
  if (value->kind != CssValue::Kind::Str) return std::nullopt;
  std::string address = value->text;
  std::erase_if(address, [](char c) { return c == '"' || c == '\''; });
  return address;
}

ParsedSheet parse_sheet(std::string text) {
  ParsedSheet parsed;
  remove_comments(text);
  auto sheet = std::make_shared<Stylesheet>(parse_stylesheet(text));
  for (const CssRule& rule : sheet->rules)
    if (const AtRule* at = rule.at())
      if (auto address = import_address(*at)) parsed.imports.push_back(std::move(*address));
  parsed.sheet = std::move(sheet);
  return parsed;
}

void place(Loading& loading, StylesheetList& sheets, const ParsedSheet& parsed);

// The sheet at path and, before it, what it imports; path is in the chain meanwhile.
void load_file(Loading& loading, StylesheetList& sheets, std::string path) {
  count_sheet(loading, path);
  auto found = loading.read.find(path);
  if (found == loading.read.end()) {
    std::string text = read_sheet_text(path, loading.route, kMaxSheetTextPerPage - loading.text_read, loading.reader);
    loading.text_read += text.size();
    found = loading.read.emplace(path, parse_sheet(std::move(text))).first;
  }
  loading.chain.push_back(std::move(path));
  place(loading, sheets, found->second);
  loading.chain.pop_back();
}

// What the sheet imports, depth first, then the sheet itself.
void place(Loading& loading, StylesheetList& sheets, const ParsedSheet& parsed) {
  for (const std::string& address : parsed.imports) {
    std::string path = css_path(address, loading.route);
    // Imports are otherwise followed without a record of what was loaded: a sheet that
    // imports itself, directly or through others, would never end.
    if (std::find(loading.chain.begin(), loading.chain.end(), path) != loading.chain.end()) {
      LOG_WARN(base::log::kParsers, "Import of {} skipped: that stylesheet imports itself",
               base::url::shown_path(path));
      continue;
    }
    load_file(loading, sheets, std::move(path));
  }
  sheets.push_back(parsed.sheet);
}

}  // namespace

Stylesheet parse_stylesheet(std::string_view text) { return css_stylesheet(text); }

StylesheetList collect_stylesheets(const HtmlNode& root, std::string_view route,
                                   const StylesheetReader& read) {
  StylesheetList sheets;
  Loading loading{.route = route, .reader = read};

  loading.sheets_started = 1;
  place(loading, sheets, parse_sheet(std::string(kBuiltInSheet)));

  const auto first = find_first_elements(root, {"link", "style"});
  // Only the first link element counts, even when a later one would qualify.
  if (const HtmlNode* link = first[0]) {
    const auto& attributes = link->element.attributes;
    const auto href = attributes.get("href");
    if (attributes.get("rel") == "stylesheet" && href) load_file(loading, sheets, css_path(*href, route));
  }

  if (const HtmlNode* style = first[1]) {
    if (!style->children.empty() && style->children.front().kind == HtmlNodeKind::Text) {
      count_sheet(loading, "in the style element");
      place(loading, sheets, parse_sheet(std::string(style->children.front().text)));
    }
  }
  return sheets;
}

}  // namespace tavrolin::html
