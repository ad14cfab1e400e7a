// Many fragments inserted after the last element of a name, one after the other, on one
// parse of a part.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::xml {

// insert_xml_content(text, content, "after", "//NAME[position()=last()]") made again and
// again, each time on the text the previous insert left: each insert writes that call's
// debug line (the content shown as log lines show values from outside), and the text is
// serialised once, by text(). A part that takes many inserts (the relationships of a page
// with many links) then costs its size once, not once per insert.
class AfterLastInserts {
 public:
  // Parses xml (a text that is not well-formed ends the run).
  AfterLastInserts(std::string_view xml, std::string_view name);
  ~AfterLastInserts();
  AfterLastInserts(const AfterLastInserts&) = delete;
  AfterLastInserts& operator=(const AfterLastInserts&) = delete;

  // The values of `attribute` of the elements NAME that have it, in document order.
  std::vector<std::string> values(std::string_view attribute) const;

  // False when there is no element NAME: nothing goes in.
  bool insert(std::string_view content);

  // The text as it stands: the part as given when no insert changed it.
  std::string text() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrolin::xml
