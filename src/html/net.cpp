#include "html/net.hpp"

#include <algorithm>
#include <array>

#include <re2/re2.h>

#include "log.hpp"
#include "parsers.hpp"
#include "platform/url.hpp"

namespace tavrolin::html {

namespace {

constexpr std::string_view kBuiltInSheet = "mark {background-color: yellow;}";

// Imports may fan out (a sheet importing one address many times over several levels);
// this bounds the sheets one page loads, built-in and embedded ones included.
constexpr std::size_t kMaxSheetsPerPage = 1000;

constexpr std::array<std::string_view, 4> kFetchErrorNames = {"NetworkError", "DiskError",
                                                               "UrlError", "ImageError"};

// What one page's loading has gone through so far.
struct Loading {
  // The resolved paths of the sheets whose imports are being followed, outermost first.
  std::vector<std::string> chain;
  std::size_t sheets_started = 0;
};

// Takes one more sheet into the page's count, or ends the run beyond the bound.
void count_sheet(Loading& loading, std::string_view name) {
  if (loading.sheets_started >= kMaxSheetsPerPage) {
    LOG_ERROR(log::kParsers, "Stylesheet {} not loaded: a page loads at most {} stylesheets",
              platform::mask_url_password(name), kMaxSheetsPerPage);
    fatal(fmt::format("more than {} stylesheets for one page", kMaxSheetsPerPage));
  }
  ++loading.sheets_started;
}

// The path parse_css reads for href: joined onto the route when the route is an http(s)
// URL, href as written otherwise (so relative to the working directory).
std::string css_path(std::string_view href, std::string_view route) {
  LOG_INFO(log::kParsers, "Parse CSS: {}", platform::mask_url_password(href));
  std::string path;
  if (parsers::is_url(route)) {
    const auto base = platform::parse_url(route);
    if (!base.url) {
      LOG_ERROR(log::kParsers, "Problem parsing URL {}: {}", platform::mask_url_password(route),
                base.error);
      fatal(fmt::format("route {} is no URL: {}", platform::mask_url_password(route), base.error));
    }
    const auto joined = platform::parse_url(href, &*base.url);
    if (!joined.url) fatal(fmt::format("stylesheet reference cannot be joined: {}", joined.error));
    path = joined.url->href();
  } else {
    path = std::string(href);
  }
  LOG_INFO(log::kParsers, "Parse CSS after parsing route: {}", platform::mask_url_password(path));
  return path;
}

// Comments that open and close on one line; the dot does not match a line feed.
std::string without_comments(std::string_view text) {
  static const RE2 comment(R"(/\*(.*?)\*/)", RE2::Latin1);
  std::string cleaned(text);
  if (cleaned.find("/*") != std::string::npos) RE2::GlobalReplace(&cleaned, comment, "");
  return cleaned;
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

std::optional<FetchError> load(Loading& loading, std::vector<Stylesheet>& sheets,
                               std::string_view text, std::string_view route);

// The sheet at path and, before it, what it imports; path is in the chain meanwhile.
std::optional<FetchError> load_file(Loading& loading, std::vector<Stylesheet>& sheets,
                                    std::string path, std::string_view route) {
  count_sheet(loading, path);
  const std::string text = parsers::read_text_file(path);
  loading.chain.push_back(std::move(path));
  auto error = load(loading, sheets, text, route);
  loading.chain.pop_back();
  return error;
}

std::optional<FetchError> load(Loading& loading, std::vector<Stylesheet>& sheets,
                               std::string_view text, std::string_view route) {
  Stylesheet sheet = parse_stylesheet(without_comments(text));
  for (const CssRule& rule : sheet.rules) {
    const AtRule* at = rule.at();
    if (!at) continue;
    const auto address = import_address(*at);
    if (!address) continue;
    std::string path = css_path(*address, route);
    // Imports are otherwise followed without a record of what was loaded: a sheet that
    // imports itself, directly or through others, would never end.
    if (std::find(loading.chain.begin(), loading.chain.end(), path) != loading.chain.end()) {
      LOG_WARN(log::kParsers, "Import of {} skipped: that stylesheet imports itself",
               platform::mask_url_password(path));
      continue;
    }
    if (auto error = load_file(loading, sheets, std::move(path), route)) return error;
  }
  sheets.push_back(std::move(sheet));
  return std::nullopt;
}

}  // namespace

std::string FetchError::debug() const {
  return fmt::format("{}({})", kFetchErrorNames[static_cast<std::size_t>(kind)], failure);
}

Stylesheet parse_stylesheet(std::string_view text) { return css_stylesheet(text); }

std::string parse_css(std::string_view href, std::string_view route) {
  return parsers::read_text_file(css_path(href, route));
}

std::optional<FetchError> load_stylesheet(std::vector<Stylesheet>& sheets, std::string_view text,
                                          std::string_view route) {
  Loading loading;
  loading.sheets_started = sheets.size() + 1;
  return load(loading, sheets, text, route);
}

std::variant<std::vector<Stylesheet>, FetchError> collect_stylesheets(const HtmlNode& root,
                                                                     std::string_view route) {
  std::vector<Stylesheet> sheets;
  Loading loading;

  loading.sheets_started = 1;
  if (auto error = load(loading, sheets, kBuiltInSheet, route)) return std::move(*error);

  const auto first = find_first_elements(root, {"link", "style"});
  // Only the first link element counts, even when a later one would qualify.
  if (const HtmlNode* link = first[0]) {
    const auto& attributes = link->element.attributes;
    const auto href = attributes.get("href");
    if (attributes.get("rel") == "stylesheet" && href)
      if (auto error = load_file(loading, sheets, css_path(*href, route), route)) return std::move(*error);
  }

  if (const HtmlNode* style = first[1]) {
    if (!style->children.empty() && style->children.front().kind == HtmlNodeKind::Text) {
      count_sheet(loading, "in the style element");
      if (auto error = load(loading, sheets, style->children.front().text, route))
        return std::move(*error);
    }
  }
  return sheets;
}

}  // namespace tavrolin::html
