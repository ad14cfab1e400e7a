#include "document/links.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "xml/after_last.hpp"
#include "xml/xml.hpp"

namespace tavrolin::document {

namespace {

constexpr std::string_view kHyperlinkType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

}  // namespace

PageLinks::PageLinks(package::PackageParts& parts, BookmarkIds& bookmarks)
    : parts_(parts), bookmarks_(bookmarks) {}
PageLinks::PageLinks(package::PackageParts& parts) : parts_(parts), bookmarks_(own_bookmarks_) {}
PageLinks::~PageLinks() = default;

std::uint32_t PageLinks::new_bookmark_id() {
  std::uint32_t id = package::random_16_bits();
  const std::string* document = package::get_content(parts_, package::kMainDocumentPart);
  package::IdNumbers& numbers = bookmarks_.numbers;
  if (!bookmarks_.loaded) {
    if (document) {
      const auto ids = xml::get_attribute_values(package::require_utf8(*document),
                                                 "//w:bookmarkStart", "w:id");
      if (ids)
        for (const auto& used : *ids) numbers.add_text(used, "");
    }
    bookmarks_.loaded = true;
  }
  // Unique against the part and the earlier bookmarks, also in a document that has no
  // bookmark yet.
  if (numbers.full()) {
    LOG_ERROR(base::log::kStructures, "Every bookmark identifier is in use");
    base::fatal("Every bookmark identifier is in use");
  }
  while (numbers.contains(id)) id = package::random_16_bits();
  numbers.add(id);
  return id;
}

void PageLinks::note_relationship_id(std::string_view id) {
  has_relationship_ids_ = true;
  relationship_numbers_.add_text(id, "rId");
}

std::string PageLinks::add_hyperlink(std::string_view target) {
  constexpr std::string_view rels = package::kMainDocumentRelsPart;
  const std::string* part = package::get_content(parts_, rels);
  if (part && !relationships_) {
    relationships_ = std::make_unique<xml::AfterLastInserts>(package::require_utf8(*part), "Relationship");
    for (const auto& id : relationships_->values("Id")) note_relationship_id(id);
  }
  // Without relationships in the part the id stays a bare number; it refers to none.
  const std::string id = part && has_relationship_ids_
                             ? fmt::format("rId{}", relationship_numbers_.take())
                             : std::to_string(package::random_16_bits());
  const std::string relationship =
      fmt::format(R"(<Relationship Id="{}" Target="{}" TargetMode="External" Type="{}"/>)", id,
                  target, kHyperlinkType);
  LOG_DEBUG(base::log::kStructures, "Add relationship: {}", base::log::escape_controls(relationship));
  // The lines of looking the part up again, inserting and storing it; the bytes are
  // stored once, by store().
  if (!package::get_content(parts_, rels)) return id;
  if (!relationships_->insert(relationship)) return id;
  note_relationship_id(id);  // the one identifier the part gains
  changed_ = true;
  package::log_add_content(rels);
  return id;
}

void PageLinks::store() {
  if (!changed_) return;
  if (auto it = parts_.find(package::kMainDocumentRelsPart); it != parts_.end())
    it->second = relationships_->text();
}

}  // namespace tavrolin::document
