/*
 * Keeps the package in memory as a map from part name to Part, with add, replace, remove and
 * lookup by name, each logging its step. get_content_by_content_type reads the Override entries of
 * [Content_Types].xml whose ContentType matches a kind, and turns each PartName into a store key
 * with part_name_key. A Part built from the template's archive decompresses on its first read and
 * then drops its packed reference. kKindTypes maps kind words to content types, and its first
 * entries are the kinds that part_kinds reports.
 */
#include "package/package.hpp"

#include <array>
#include <cstdint>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "package/zip.hpp"
#include "xml/xml.hpp"

namespace tavrolin::package {

namespace {

struct KindType {
  std::string_view kind;
  std::string_view content_type;
};

constexpr std::string_view kCommentsType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";
constexpr std::string_view kEndnotesType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml";
constexpr std::string_view kFooterType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
constexpr std::string_view kFootnotesType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml";
constexpr std::string_view kHeaderType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";

// The six kinds in walk order, then the singular spellings callers may use.
constexpr std::array<KindType, 11> kKindTypes{{
    {"comments", kCommentsType},
    {"document", kMainDocumentType},
    {"endnotes", kEndnotesType},
    {"footers", kFooterType},
    {"footnotes", kFootnotesType},
    {"headers", kHeaderType},
    {"comment", kCommentsType},
    {"endnote", kEndnotesType},
    {"footer", kFooterType},
    {"footnote", kFootnotesType},
    {"header", kHeaderType},
}};
// Must equal the number of plural entries at the front of kKindTypes, or part_kinds would report a
// singular spelling or drop a kind.
constexpr std::size_t kPartKindCount = 6;

// Unknown kinds, the empty text included, mean the main document.
std::string_view content_type_of(std::string_view kind) {
  // The first match wins; "footer" and "footers" both give kFooterType.
  for (const auto& entry : kKindTypes)
    if (entry.kind == kind) return entry.content_type;
  return kMainDocumentType;
}

}  // namespace

void Part::unpack() const {
  bytes_ = packed_->unpack();
  // Once the pointer is reset, packed() is null and bytes() returns bytes_ directly; the archive
  // bytes are freed when no other part shares them.
  packed_.reset();
}

void log_add_content(std::string_view name) {
  LOG_DEBUG(base::log::kStructures, "Add content: {}", base::log::escape_controls(name));
}

void add_content(PackageParts& parts, std::string_view name, std::string bytes) {
  log_add_content(name);
  // Replacing an existing part with a plain string also drops any packed bytes it held, so the new
  // text is what later reads see.
  if (auto it = parts.find(name); it != parts.end())
    it->second = std::move(bytes);
  else
    parts.emplace(std::string(name), std::move(bytes));
}

void remove_content(PackageParts& parts, std::string_view name) {
  LOG_DEBUG(base::log::kStructures, "Remove content: {}", base::log::escape_controls(name));
  // Removing an absent name does nothing.
  if (auto it = parts.find(name); it != parts.end()) parts.erase(it);
}

const std::string* get_content(const PackageParts& parts, std::string_view name) {
  LOG_DEBUG(base::log::kStructures, "Get content: {}", base::log::escape_controls(name));
  auto it = parts.find(name);
  // Calling bytes() decompresses a packed part first, so the pointer always sees its full text.
  return it == parts.end() ? nullptr : &it->second.bytes();
}

std::vector<std::string> get_content_by_content_type(const PackageParts& parts,
                                                     std::string_view kind) {
  LOG_DEBUG(base::log::kStructures, "Get content by content type: {}", kind);
  const std::string* content_types = get_content(parts, kContentTypesPart);
  // With no [Content_Types].xml, or no matching Override, the result is empty rather than an
  // error; text that is not UTF-8 ends the run.
  if (content_types == nullptr) return {};
  auto part_names = xml::get_attribute_values_where(require_utf8(*content_types), "//Override",
                                                    "PartName", "ContentType",
                                                    content_type_of(kind));
  if (!part_names) return {};
  std::vector<std::string> names;
  names.reserve(part_names->size());
  for (const auto& part_name : *part_names) {
    // An empty PartName would give an empty store key, which names no part.
    if (part_name.empty()) base::fatal("Override with an empty PartName in [Content_Types].xml");
    // For example, "/word/footer1.xml" becomes the key "word/footer1.xml".
    names.push_back(part_name_key(part_name));
  }
  return names;
}

std::vector<std::string> part_kinds() {
  std::vector<std::string> kinds;
  kinds.reserve(kPartKindCount);
  for (std::size_t i = 0; i < kPartKindCount; ++i) kinds.emplace_back(kKindTypes[i].kind);
  return kinds;
}

std::string_view require_utf8(std::string_view bytes) {
  if (!base::utf8::is_valid(bytes)) base::fatal("package part is not valid UTF-8");
  return bytes;
}

std::string part_name_key(std::string_view part_name) {
  if (part_name.empty()) return {};
  const auto lead = static_cast<std::uint8_t>(part_name[0]);
  // The lead byte decides how many bytes the first character may take. A continuation byte is
  // dropped only while it follows the lead, so a lead of 0xC3 followed by 'a' drops only the lead
  // and keeps the 'a'.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t first = 1;
  while (first < length && first < part_name.size() &&
         (static_cast<std::uint8_t>(part_name[first]) & 0xC0) == 0x80)
    ++first;
  return std::string(part_name.substr(first));
}

}  // namespace tavrolin::package
