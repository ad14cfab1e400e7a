// The package layer: the package held in memory (part name -> bytes, and the six content
// part kinds), relationships, the ZIP reader and writer and the built-in template. It
// uses xml, base, platform, zlib and bzip2.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::package {

// A part that nothing has read yet, as the template's archive holds it (zip.hpp).
class PackedBytes;

// The bytes of one part, decompressed when first read.
class Part {
 public:
  Part() = default;
  Part(std::string bytes) : bytes_(std::move(bytes)) {}
  Part(const char* bytes) : bytes_(bytes) {}
  explicit Part(std::string_view bytes) : bytes_(bytes) {}
  explicit Part(std::shared_ptr<const PackedBytes> packed) : packed_(std::move(packed)) {}

  const std::string& bytes() const {
    if (packed_) unpack();
    return bytes_;
  }
  // The bytes, moved out of the part.
  std::string take() {
    bytes();
    return std::move(bytes_);
  }
  // Set until something reads the part.
  const PackedBytes* packed() const { return packed_.get(); }

  friend bool operator==(const Part& a, const Part& b) { return a.bytes() == b.bytes(); }

 private:
  // The packed bytes decompressed into bytes_, and let go.
  void unpack() const;

  // Reading through a const store decompresses: the part's value does not change.
  mutable std::string bytes_;
  mutable std::shared_ptr<const PackedBytes> packed_;
};

// Names without a leading "/", "/" as the only separator, compared byte for byte.
using PackageParts = std::map<std::string, Part, std::less<>>;

// Well-known parts of a word-processing package, as the store keys them.
inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
inline constexpr std::string_view kPackageRelsPart = "_rels/.rels";
inline constexpr std::string_view kMainDocumentPart = "word/document.xml";
inline constexpr std::string_view kMainDocumentRelsPart = "word/_rels/document.xml.rels";
inline constexpr std::string_view kStylesPart = "word/styles.xml";
inline constexpr std::string_view kSettingsPart = "word/settings.xml";
inline constexpr std::string_view kAppPropertiesPart = "docProps/app.xml";
inline constexpr std::string_view kCorePropertiesPart = "docProps/core.xml";

inline constexpr std::string_view kMainDocumentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

void add_content(PackageParts& parts, std::string_view name, std::string bytes);
// add_content's line alone, for a part edited step by step on one parse and stored once
// when the steps are done: each step shows as the store it stands for, and a part that
// grows with every step costs its size once, not once per step.
void log_add_content(std::string_view name);
void remove_content(PackageParts& parts, std::string_view name);
// nullptr when absent.
const std::string* get_content(const PackageParts& parts, std::string_view name);
std::vector<std::string> get_content_by_content_type(const PackageParts& parts,
                                                     std::string_view kind);
// "comments", "document", "endnotes", "footers", "footnotes", "headers".
std::vector<std::string> part_kinds();

// The part's bytes as text; a part that is not UTF-8 ends the run.
std::string_view require_utf8(std::string_view bytes);

// A PartName as the store keys it: without its first character (normally the leading
// "/"), the lead byte together with its continuation bytes. part_name is not empty.
std::string part_name_key(std::string_view part_name);

}  // namespace tavrolin::package
