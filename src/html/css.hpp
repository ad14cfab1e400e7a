// The program's own model of a parsed stylesheet, and the grammar that builds it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "html/dom.hpp"
#include "base/url.hpp"

namespace tavrolin::html {

constexpr bool css_tag_char(unsigned char c) { return alnum_char(c) || c == '>'; }
constexpr bool css_letter_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Bytes a declaration value may hold: letters, digits, blanks and # ( ) - . , " '
constexpr bool css_value_char(unsigned char c) {
  return alnum_char(c) || blank_char(c) || c == '#' || c == '(' || c == ')' || c == '-' ||
         c == '.' || c == ',' || c == '"' || c == '\'';
}

// An owner of one text in 16 bytes: up to 15 bytes live in place, a longer text in one
// block that also holds its size. A sheet holds many short names, so no capacity is kept.
class CssText {
 public:
  CssText() noexcept { set_inline_size(0); }
  CssText(std::string_view text) { assign_new(text); }
  CssText(const char* text) : CssText(std::string_view(text)) {}
  CssText(const std::string& text) : CssText(std::string_view(text)) {}
  CssText(const CssText& other) : CssText(other.view()) {}
  CssText(CssText&& other) noexcept : bytes_(other.bytes_) { other.set_inline_size(0); }
  CssText& operator=(const CssText& other) {
    if (this != &other) *this = CssText(other);
    return *this;
  }
  CssText& operator=(CssText&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = other.bytes_;
      other.set_inline_size(0);
    }
    return *this;
  }
  ~CssText() { release(); }

  const char* data() const noexcept { return on_heap() ? block() + kSizeBytes : bytes_.data(); }
  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }

  template <class T>
    requires std::is_convertible_v<const T&, std::string_view>
  friend bool operator==(const CssText& a, const T& b) {
    return a.view() == std::string_view(b);
  }
  friend std::string operator+(std::string_view a, const CssText& b) {
    std::string out(a);
    return out.append(b.view());
  }

 private:
  friend class CssOptionalText;
  static constexpr std::size_t kInline = 15;
  static constexpr std::size_t kSizeBytes = sizeof(std::size_t);
  static constexpr unsigned char kHeap = 0xFF;
  static constexpr unsigned char kAbsent = 0xFE;  // only ever set by CssOptionalText

  unsigned char tag() const noexcept { return static_cast<unsigned char>(bytes_[kInline]); }
  bool on_heap() const noexcept { return tag() == kHeap; }
  void set_inline_size(std::size_t size) noexcept { bytes_[kInline] = static_cast<char>(size); }
  char* block() const noexcept {
    char* p;
    std::memcpy(&p, bytes_.data(), sizeof p);
    return p;
  }
  void assign_new(std::string_view text);
  void release() noexcept {
    if (on_heap()) delete[] block();
  }

  // Bytes [0, 15) the text and byte 15 its size; or a block pointer first and byte 15 kHeap.
  alignas(char*) std::array<char, 16> bytes_{};
};

inline std::size_t CssText::size() const noexcept {
  if (!on_heap()) return tag();
  std::size_t size;
  std::memcpy(&size, block(), kSizeBytes);
  return size;
}

// An optional text in the space of the text alone.
class CssOptionalText {
 public:
  CssOptionalText() noexcept { set_absent(); }
  CssOptionalText(std::nullopt_t) noexcept : CssOptionalText() {}
  template <class T>
    requires std::is_constructible_v<CssText, T&&>
  CssOptionalText(T&& text) : text_(std::forward<T>(text)) {}
  CssOptionalText(const CssOptionalText& other) : text_(other ? other.text_ : CssText()) {
    if (!other) set_absent();
  }
  // A moved-from optional is left absent.
  CssOptionalText(CssOptionalText&& other) noexcept : text_(std::move(other.text_)) {
    other.set_absent();
  }
  CssOptionalText& operator=(const CssOptionalText& other) {
    if (this != &other) *this = CssOptionalText(other);
    return *this;
  }
  CssOptionalText& operator=(CssOptionalText&& other) noexcept {
    if (this != &other) {
      text_ = std::move(other.text_);
      other.set_absent();
    }
    return *this;
  }
  ~CssOptionalText() = default;

  bool has_value() const noexcept { return text_.tag() != CssText::kAbsent; }
  explicit operator bool() const noexcept { return has_value(); }
  const CssText& operator*() const noexcept { return text_; }
  const CssText* operator->() const noexcept { return &text_; }
  CssText value_or(std::string_view fallback) const { return has_value() ? text_ : CssText(fallback); }
  void emplace(std::string_view text) { text_ = CssText(text); }
  void reset() noexcept {
    text_.release();
    set_absent();
  }

  friend bool operator==(const CssOptionalText& a, const CssOptionalText& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  }
  template <class T>
    requires std::is_convertible_v<const T&, std::string_view>
  friend bool operator==(const CssOptionalText& a, const T& b) {
    return a && *a == b;
  }

 private:
  void set_absent() noexcept { text_.bytes_[CssText::kInline] = static_cast<char>(CssText::kAbsent); }

  CssText text_;
};

// A list in one pointer: its size and capacity live in the block with the items. The
// grammar sizes its lists exactly, and an empty list takes no block.
template <class T>
class CssList {
 public:
  CssList() noexcept = default;
  template <class It>
  CssList(It first, It last) {
    try {
      reserve(static_cast<std::size_t>(std::distance(first, last)));
      for (; first != last; ++first) emplace_back(*first);
    } catch (...) {
      release();
      throw;
    }
  }
  CssList(const CssList& other) : CssList(other.begin(), other.end()) {}
  CssList(CssList&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
  CssList& operator=(const CssList& other) {
    if (this != &other) *this = CssList(other);
    return *this;
  }
  CssList& operator=(CssList&& other) noexcept {
    if (this != &other) {
      release();
      head_ = std::exchange(other.head_, nullptr);
    }
    return *this;
  }
  ~CssList() { release(); }

  std::size_t size() const noexcept { return head_ ? head_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  T* begin() noexcept { return items(); }
  T* end() noexcept { return items() + size(); }
  const T* begin() const noexcept { return items(); }
  const T* end() const noexcept { return items() + size(); }
  T& operator[](std::size_t i) noexcept { return items()[i]; }
  const T& operator[](std::size_t i) const noexcept { return items()[i]; }
  const T& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("CssList::at");
    return items()[i];
  }
  const T& front() const noexcept { return items()[0]; }
  T& back() noexcept { return items()[size() - 1]; }
  const T& back() const noexcept { return items()[size() - 1]; }

  void reserve(std::size_t capacity);
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) reserve(std::max<std::size_t>(1, 2 * size()));
    T* item = std::construct_at(items() + head_->size, std::forward<Args>(args)...);
    ++head_->size;
    return *item;
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }

  friend bool operator==(const CssList& a, const CssList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  struct Head {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  std::size_t capacity() const noexcept { return head_ ? head_->capacity : 0; }
  T* items() const noexcept { return head_ ? reinterpret_cast<T*>(head_ + 1) : nullptr; }
  void release() noexcept {
    if (!head_) return;
    std::destroy_n(items(), head_->size);
    ::operator delete(head_);
    head_ = nullptr;
  }

  Head* head_ = nullptr;
};

template <class T>
void CssList<T>::reserve(std::size_t capacity) {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  static_assert(alignof(T) <= alignof(std::max_align_t) && sizeof(Head) % alignof(T) == 0);
  if (capacity <= this->capacity()) return;
  if (capacity > UINT32_MAX || capacity > (SIZE_MAX - sizeof(Head)) / sizeof(T))
    throw std::length_error("CssList::reserve");
  const std::size_t count = size();
  Head* head = static_cast<Head*>(::operator new(sizeof(Head) + capacity * sizeof(T)));
  *head = {static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(capacity)};
  if (head_) std::uninitialized_move_n(items(), count, reinterpret_cast<T*>(head + 1));
  release();
  head_ = head;
}

struct CssValue {
  enum class Kind : std::uint8_t { Keyword, Function, Str };
  Kind kind = Kind::Keyword;
  CssText text;               // Keyword and Str: the text; Function: its name
  CssList<CssValue> args;     // Function only

  static CssValue keyword(CssText text) { return {Kind::Keyword, std::move(text), {}}; }
  static CssValue str(CssText text) { return {Kind::Str, std::move(text), {}}; }
  static CssValue function(CssText name, std::vector<CssValue> args) {
    return {Kind::Function, std::move(name),
            CssList<CssValue>(std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()))};
  }
  // The text of a Keyword; nullptr for the other variants.
  const CssText* keyword_text() const { return kind == Kind::Keyword ? &text : nullptr; }
  bool operator==(const CssValue&) const = default;
};

struct Declaration {
  CssText name;
  CssValue value;  // always a Keyword from the grammar
};

struct SimpleSelector {
  CssOptionalText tag;              // "*" or a run of css_tag_char bytes
  CssOptionalText id;               // without "#"
  CssList<CssText> classes;         // without "."; at most one from the grammar
  CssList<CssText> pseudo_class;    // names without ":" or argument; at most one
  bool operator==(const SimpleSelector&) const = default;
};

enum class Combinator : std::uint8_t { Descendant, Child };

struct CombinedSelector;

// Simple, or Combined: chains nest to the right and a Combined's left is always Simple.
struct Selector {
  std::variant<SimpleSelector, std::unique_ptr<CombinedSelector>> value;

  Selector() = default;
  Selector(SimpleSelector simple) : value(std::move(simple)) {}
  Selector(Selector&&) noexcept = default;
  Selector& operator=(Selector&&) noexcept = default;
  // Releases long chains without recursion.
  ~Selector();

  const SimpleSelector* simple() const { return std::get_if<SimpleSelector>(&value); }
  const CombinedSelector* combined() const;
};

struct CombinedSelector {
  Selector left;   // always Simple
  Selector right;  // the rest of the chain
  Combinator combinator = Combinator::Descendant;
};

inline const CombinedSelector* Selector::combined() const {
  const auto* p = std::get_if<std::unique_ptr<CombinedSelector>>(&value);
  return p ? p->get() : nullptr;
}

struct StyleRule {
  CssList<Selector> selectors;
  CssList<Declaration> declarations;
};

struct CssRule;

struct AtRule {
  CssText name;
  std::optional<CssValue> value;  // only the url form: Function "url" with one Str
  CssList<CssRule> rules;         // empty, or the one style rule of a generic at-rule
};

// At-rules are few, so they live apart and a style rule takes no room for one.
struct CssRule {
  std::variant<StyleRule, std::unique_ptr<AtRule>> value;
  const StyleRule* style() const { return std::get_if<StyleRule>(&value); }
  const AtRule* at() const {
    const auto* p = std::get_if<std::unique_ptr<AtRule>>(&value);
    return p ? p->get() : nullptr;
  }
};

struct Stylesheet {
  std::vector<CssRule> rules;
  const base::url::Url* base_url = &local_base_url();
};

// A page's sheets in cascade order. A sheet the page imports more than once is read and
// parsed once and stands at each of its places.
using StylesheetList = std::vector<std::shared_ptr<const Stylesheet>>;

// The grammar's stylesheet rule over a whole text; parse_stylesheet (net.hpp) is the
// entry point the rest of the program uses.
Stylesheet css_stylesheet(std::string_view text);

}  // namespace tavrolin::html
