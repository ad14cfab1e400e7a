/*
 * Turns JSON values into XML text and strips the characters XML 1.0 cannot hold.
 * holds_xml_disallowed searches every string, going down through arrays and object members.
 * XmlWritableValues::of returns a clean value as it is. Otherwise it rebuilds the tree through
 * copy, which replaces only the strings that hold such characters. The new strings, element
 * vectors and member vectors live in deques that the object owns, and emplace_back on a deque
 * keeps existing addresses, so the values built from pointers into them stay valid as more copies
 * are added.
 */
#include "document/values.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "xml/xml.hpp"

namespace tavrolin::document {

namespace json = base::json;

std::string json_value_to_xml_text(const json::Value& value) {
  return xml::escape_text(json::scalar_text(value));
}

bool holds_xml_disallowed(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::String:
      return base::utf8::has_xml_disallowed(value.as_string());
    case json::Kind::Array:
      // any_of stops at the first string that holds such a character.
      return std::ranges::any_of(value.elements(), holds_xml_disallowed);
    case json::Kind::Object:
      return std::ranges::any_of(value.members(), [](const json::Member& member) {
        return holds_xml_disallowed(member.value);
      });
    // Numbers, booleans and null hold no text.
    default:
      return false;
  }
}

const json::Value& XmlWritableValues::of(const json::Value& value, std::string_view place,
                                         std::string_view target) {
  if (!holds_xml_disallowed(value)) return value;
  std::string where(place);
  return roots_.emplace_back(copy(value, where, target));
}

json::Value XmlWritableValues::copy(const json::Value& value, std::string& place,
                                    std::string_view target) {
  // Each child appends its own step to place, and the string is cut back afterwards, so siblings
  // do not pile up: "rows" becomes "rows[2].width" for member width of element 2, then "rows[3]"
  // for the next element.
  const std::size_t place_size = place.size();
  switch (value.kind()) {
    case json::Kind::String: {
      // A clean string inside a tree that still needs copying is reused as it is.
      if (!base::utf8::has_xml_disallowed(value.as_string())) return value;
      std::string& text = strings_.emplace_back(value.as_string());
      base::utf8::leave_out_xml_disallowed(text, place, target);
      return json::Value::make_string(text.data(), static_cast<std::uint32_t>(text.size()));
    }
    case json::Kind::Array: {
      std::vector<json::Value>& elements = arrays_.emplace_back();
      elements.reserve(value.elements().size());
      for (std::size_t i = 0; i < value.elements().size(); ++i) {
        place += fmt::format("[{}]", i);
        elements.push_back(copy(value.elements()[i], place, target));
        place.resize(place_size);
      }
      return json::Value::make_array(elements.data(), static_cast<std::uint32_t>(elements.size()));
    }
    case json::Kind::Object: {
      std::vector<json::Member>& members = objects_.emplace_back();
      members.reserve(value.members().size());
      for (const json::Member& member : value.members()) {
        place += '.';
        place += member.name;
        members.push_back({member.name, copy(member.value, place, target)});
        place.resize(place_size);
      }
      return json::Value::make_object(members.data(), static_cast<std::uint32_t>(members.size()));
    }
    default:
      return value;
  }
}

}  // namespace tavrolin::document
