// JSON values as the data files need them: members in file order, numbers kept as
// sign + 64-bit digits + decimal exponent, null for every missing lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrolin::base::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// 1.50 is {false, 150, -2}; 1e3 is {false, 1, 3}; -0 is {true, 0, 0}.
struct Number {
  bool negative = false;
  std::uint64_t digits = 0;
  std::int16_t exponent = 0;
};

struct Member;

// A node of a parsed document. It refers to storage owned by its Document, so it is
// valid only while that Document lives. 16 bytes, so large data files stay compact.
class Value {
 public:
  Value() = default;

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  // A section or option counts as present when it is not null.
  bool present() const { return kind_ != Kind::Null; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return kind_ == Kind::Bool && bits_.boolean; }
  Number as_number() const;
  std::string_view as_string() const;  // empty unless a string

  std::span<const Value> elements() const;   // empty unless an array
  std::span<const Member> members() const;   // empty unless an object
  // Elements of an array, members of an object, 0 for anything else.
  std::size_t length() const;

  // Missing members, missing elements and lookups in other kinds give null.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](std::size_t index) const;

  static const Value& null();

  // Construction is for the reader (and tests building values by hand).
  static Value make_bool(bool b);
  static Value make_number(Number n);
  static Value make_string(const char* data, std::uint32_t size);
  static Value make_array(const Value* elements, std::uint32_t count);
  static Value make_object(const Member* members, std::uint32_t count);

 private:
  Kind kind_ = Kind::Null;
  bool negative_ = false;
  std::int16_t exponent_ = 0;
  std::uint32_t size_ = 0;
  union Bits {
    bool boolean;
    std::uint64_t digits;
    const char* chars;
    const Value* elements;
    const Member* members;
  } bits_{.digits = 0};
};

struct Member {
  std::string_view name;
  Value value;
};

// Owns the storage of a parsed value tree.
class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const Value& root() const { return root_; }

  struct Storage;  // defined by the reader

 private:
  friend struct Parser;
  std::unique_ptr<Storage> storage_;
  Value root_;
};

struct ParseResult {
  Document document;
  // The reader's message when the text is not valid JSON, e.g.
  // "Unexpected character: x at (1:3)", "Unexpected end of JSON",
  // "Exceeded depth limit", "Failed to parse UTF-8 bytes".
  std::optional<std::string> error;
};

ParseResult parse(std::string_view text);

// The number as text: 720, 1.50, 0.05, 1000, 1e21, 1.23e22, 1e-20, -0 ...
std::string number_text(const Number& n);

// A scalar as plain text: a string unchanged, a number by number_text, "true"/"false";
// null, objects and arrays give "null". No escaping.
std::string scalar_text(const Value& v);

// Appends s as a quoted JSON string with the compact writer's escaping.
void append_quoted(std::string& out, std::string_view s);

// Compact JSON: no blanks, members in order.
std::string to_compact(const Value& v);

// How a log line shows a value: a string bare, numbers and booleans as scalar_text,
// null as "null", objects and arrays as compact JSON.
std::string message_form(const Value& v);

}  // namespace tavrolin::base::json
