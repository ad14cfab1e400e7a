// The document's side of a converted page's bookmarks and hyperlinks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "package/package.hpp"
#include "package/relationships.hpp"

namespace tavrolin::xml {
class AfterLastInserts;
}

namespace tavrolin::document {

// The bookmark identifiers in use in the document: read from the main document part when
// the first bookmark needs them, then kept with every one drawn. The pages' fragments,
// which hold those, are all the part gains during the HTML inputs, so one set serves
// every page of a run and the growing part is parsed once.
struct BookmarkIds {
  bool loaded = false;
  package::IdNumbers numbers;
};

// Identifiers for one page's bookmarks and hyperlinks, unique in the document, and the
// relationship of each external hyperlink, added to the main document's relationships as
// the page asks for it. The parts are read when the first bookmark or link needs them
// (one that is broken ends the run only then); the relationships part is parsed once and
// stored by store(), while the lines are those of storing it after every link.
class PageLinks {
 public:
  // The bookmark identifiers are the run's.
  PageLinks(package::PackageParts& parts, BookmarkIds& bookmarks);
  // With bookmark identifiers of its own, for one page alone.
  explicit PageLinks(package::PackageParts& parts);
  ~PageLinks();
  PageLinks(const PageLinks&) = delete;
  PageLinks& operator=(const PageLinks&) = delete;

  // Drawn at random, unique against the document's bookmarks and this page's earlier
  // ones; with every identifier in use the run ends.
  std::uint32_t new_bookmark_id();

  // The identifier of a new relationship to target (an attribute value as
  // WordprocessingML holds it): "rId" and a number unique in the relationships part, or a
  // bare number that refers to no relationship when the part has none or is absent.
  std::string add_hyperlink(std::string_view target);

  // The relationships part with what the page added, once the page is done.
  void store();

 private:
  void note_relationship_id(std::string_view id);

  package::PackageParts& parts_;
  BookmarkIds own_bookmarks_;
  BookmarkIds& bookmarks_;
  std::unique_ptr<xml::AfterLastInserts> relationships_;
  package::IdNumbers relationship_numbers_;
  bool has_relationship_ids_ = false;
  bool changed_ = false;
};

}  // namespace tavrolin::document
