#include "html/css.hpp"

namespace tavrolin::html {

Selector::~Selector() {
  auto* chain = std::get_if<std::unique_ptr<CombinedSelector>>(&value);
  if (!chain || !*chain) return;
  std::unique_ptr<CombinedSelector> next = std::move(*chain);
  while (next) {
    auto* right = std::get_if<std::unique_ptr<CombinedSelector>>(&next->right.value);
    std::unique_ptr<CombinedSelector> after = right ? std::move(*right) : nullptr;
    next = std::move(after);
  }
}

}  // namespace tavrolin::html
