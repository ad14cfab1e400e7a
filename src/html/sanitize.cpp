/*
 * Checks the input bytes (UTF-8, size, parse cost), then parses them with gumbo on a reused arena
 * and serialises the document's children into the caller's buffer. operator() always parses. again
 * first tries serialize_well_nested and parses only when that returns false. When parsing runs out
 * of memory, the arena is released and std::bad_alloc goes to the caller; when serialising runs
 * out, the run ends through fail_html_content.
 */
#include "html/sanitize.hpp"

#include <limits>
#include <new>
#include <string>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "html/sanitize/arena.hpp"
#include "html/sanitize/cost.hpp"
#include "html/sanitize/references.hpp"
#include "html/sanitize/serialiser.hpp"
#include "html/sanitize/well_nested.hpp"

namespace tavrolin::html {

namespace {

// Every failure of this step is one error line with its cause.
[[noreturn]] void fail_html_content(std::string_view cause) {
  LOG_ERROR(base::log::kParsers, "Problem parsing HTML content: {}", cause);
  base::fatal(fmt::format("Problem parsing HTML content: {}", cause));
}

[[noreturn]] void fail_html_utf8(std::string_view bytes) {
  fail_html_content(base::utf8::error_description(bytes));
}

// What refuses a text before it is parsed.
void check_before_parsing(std::string_view bytes) {
  if (!base::utf8::is_valid(bytes)) fail_html_utf8(bytes);
  // gumbo keeps source positions in 32 bits.
  if (bytes.size() > std::numeric_limits<unsigned>::max())
    fail_html_content("the HTML text is larger than 4 GiB");
  if (const auto refusal = parse_cost_refusal(bytes)) fail_html_content(*refusal);
}

}  // namespace

Sanitizer::Sanitizer() : arena_(std::make_unique<ParserArena>()) {}
Sanitizer::~Sanitizer() = default;

std::string Sanitizer::operator()(std::string_view bytes, std::string room) {
  check_before_parsing(bytes);
  return parse(bytes, std::move(room));
}

std::string Sanitizer::again(std::string_view bytes, std::string room) {
  check_before_parsing(bytes);
  try {
    if (serialize_well_nested(bytes, room)) return room;
  } catch (const std::bad_alloc&) {
    // Frees room's memory before the error line is formatted.
    room = std::string();
    fail_html_content("out of memory");
  }
  return parse(bytes, std::move(room));
}

std::string Sanitizer::parse(std::string_view bytes, std::string room) {
  const SourceText source(bytes);
  ParserArena& arena = *arena_;
  const GumboOutput* output = parse_document(arena, source.parsed());
  if (output == nullptr) {
    // parse_document leaves the arena unreleased on failure, so its chunks are given back here.
    arena.release();
    throw std::bad_alloc();
  }

  std::string html = std::move(room);
  // Keeps room's capacity and drops its bytes.
  html.clear();
  try {
    // For example, 800 bytes reserve 800 + 100 + 64 = 964.
    html.reserve(bytes.size() + bytes.size() / 8 + 64);
    serialize_children(*output->document, html, source);
  } catch (const std::bad_alloc&) {
    arena.release();
    html = std::string();
    fail_html_content("out of memory");
  }
  return html;
}


}  // namespace tavrolin::html
