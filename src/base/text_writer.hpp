// Appending to a string through a raw pointer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tavrolin::base::text {

// Serialisers write many short pieces, and std::string's append costs a call and a
// capacity check for each. Within its capacity the string grows a step at a time:
// resizing fills the new bytes, and room reserved but never written should stay
// untouched. The string's size is set when the writer goes.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), used_(out.size()) { grow(0); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { out_.resize(used_); }

  void put(char c) {
    room(1);
    data_[used_++] = c;
  }
  void put(std::string_view text) {
    room(text.size());
    char* to = data_ + used_;
    if (text.size() <= 16) {
      for (const char c : text) *to++ = c;
    } else {
      std::memcpy(to, text.data(), text.size());
    }
    used_ += text.size();
  }
  void append(const char* from, const char* to) { put(std::string_view(from, static_cast<std::size_t>(to - from))); }
  Writer& operator+=(char c) {
    put(c);
    return *this;
  }
  Writer& operator+=(std::string_view text) {
    put(text);
    return *this;
  }
  Writer& operator+=(const char* text) { return *this += std::string_view(text); }

  std::size_t size() const { return used_; }
  const char* data() const { return data_; }
  void resize(std::size_t size) { used_ = size; }  // shorter only

 private:
  void room(std::size_t more) {
    if (used_ + more > out_.size()) grow(more);
  }
  void grow(std::size_t more) {
    constexpr std::size_t kStep = std::size_t{1} << 16;
    const std::size_t need = used_ + more;
    std::size_t size = std::max(need, out_.size() + kStep);
    if (need <= out_.capacity()) size = std::min(size, out_.capacity());
    else size = std::max(need, out_.capacity() * 2);
    out_.resize(size);
    data_ = out_.data();
  }

  std::string& out_;
  char* data_ = nullptr;
  std::size_t used_;
};

}  // namespace tavrolin::base::text
