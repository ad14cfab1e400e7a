// The package held in memory: part name -> bytes, and the six content part kinds.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::structures {

// Names without a leading "/", "/" as the only separator, compared byte for byte.
using PackageParts = std::map<std::string, std::string, std::less<>>;

void add_content(PackageParts& parts, std::string_view name, std::string bytes);
void remove_content(PackageParts& parts, std::string_view name);
// nullptr when absent.
const std::string* get_content(const PackageParts& parts, std::string_view name);
std::vector<std::string> get_content_by_content_type(const PackageParts& parts,
                                                     std::string_view kind);
// "comments", "document", "endnotes", "footers", "footnotes", "headers".
std::vector<std::string> part_kinds();

// The part's bytes as text; a part that is not UTF-8 ends the run.
std::string_view require_utf8(std::string_view bytes);

}  // namespace tavrolin::structures
