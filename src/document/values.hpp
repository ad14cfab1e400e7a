// JSON values of a data file as the text of an XML part: escaped, and without the
// characters XML cannot hold.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace tavrolin::document {

// base::json::scalar_text with "&", "<", ">" and the double quote escaped (xml::escape_text),
// so the text is safe in character data and in double-quoted attribute values.
std::string json_value_to_xml_text(const base::json::Value& value);

// Whether a string of the value holds a character XML 1.0 cannot hold
// (base::utf8::has_xml_disallowed): no reader can show them, and one of them makes the whole
// document unreadable.
bool holds_xml_disallowed(const base::json::Value& value);

// JSON values as an XML part can hold them: without those characters. Copies live as
// long as this object.
class XmlWritableValues {
 public:
  // value itself when none of its strings holds such a character; otherwise a copy whose
  // strings are without them, after a warn line under `target` for each string that lost
  // any, naming it by its place in the data file ("place", "place[2].width", ...).
  const base::json::Value& of(const base::json::Value& value, std::string_view place,
                              std::string_view target);

 private:
  base::json::Value copy(const base::json::Value& value, std::string& place,
                         std::string_view target);

  std::deque<std::string> strings_;
  std::deque<std::vector<base::json::Value>> arrays_;
  std::deque<std::vector<base::json::Member>> objects_;
  std::deque<base::json::Value> roots_;
};

}  // namespace tavrolin::document
