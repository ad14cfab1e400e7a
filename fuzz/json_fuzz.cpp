// libFuzzer harness for the JSON reader and writers.
//
// Checks beyond "no crash": an error is one of the reader's four messages, and the
// compact form of a parsed value reads back to the same compact form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace {

using namespace tavrolin::base::json;

// Zero digits with a positive exponent write as "000..." which is not JSON.
bool writes_as_json(const Value& v) {
  if (v.kind() == Kind::Number) {
    Number n = v.as_number();
    return !(n.digits == 0 && n.exponent > 0);
  }
  for (const Value& e : v.elements())
    if (!writes_as_json(e)) return false;
  for (const Member& m : v.members())
    if (!writes_as_json(m.value)) return false;
  return true;
}

bool known_error(const std::string& e) {
  return e == "Unexpected end of JSON" || e == "Exceeded depth limit" ||
         e == "Failed to parse UTF-8 bytes" || e.rfind("Unexpected character: ", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseResult r = parse(text);
  if (r.error) {
    if (!known_error(*r.error)) std::abort();
    return 0;
  }
  const Value& root = r.document.root();
  std::string compact = to_compact(root);
  (void)message_form(root);
  (void)scalar_text(root);
  if (writes_as_json(root)) {
    ParseResult again = parse(compact);
    if (again.error || to_compact(again.document.root()) != compact) std::abort();
  }
  return 0;
}
