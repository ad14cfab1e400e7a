// libFuzzer harness for the CSS grammar, on a whole sheet and wrapped as an inline style:
// never fails, and the model keeps the shapes readers rely on.
//
// Build and run (from the source folder):
//   CXX=clang++-14 cmake -S . -B build-fuzz -DTAVROLIN_FUZZ=ON && cmake --build build-fuzz --target css_fuzz
//   build-fuzz/css_fuzz -max_len=65536 -max_total_time=600 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/css.hpp"

namespace {

using namespace tavrolin::html;

void check_simple(const SimpleSelector& s) {
  if (!s.tag && !s.id && s.classes.empty() && s.pseudo_class.empty()) std::abort();
  if (s.classes.size() > 1 || s.pseudo_class.size() > 1) std::abort();
  if (s.tag && s.tag->empty()) std::abort();
}

void check_selector(const Selector& selector) {
  const Selector* s = &selector;
  while (const auto* combined = s->combined()) {
    if (!combined->left.simple()) std::abort();
    check_simple(*combined->left.simple());
    s = &combined->right;
  }
  if (!s->simple()) std::abort();
  check_simple(*s->simple());
}

void check_style(const StyleRule& rule) {
  for (const auto& s : rule.selectors) check_selector(s);
  for (const auto& d : rule.declarations)
    if (d.name.empty() || !d.value.keyword_text() || d.value.text.empty()) std::abort();
}

void check(const Stylesheet& sheet, std::size_t size) {
  if (sheet.rules.size() > size) std::abort();
  for (const auto& rule : sheet.rules) {
    if (const auto* style = rule.style()) {
      check_style(*style);
      continue;
    }
    const AtRule* at = rule.at();
    if (at->name.empty() || at->rules.size() > 1) std::abort();
    if (at->value && (at->value->kind != CssValue::Kind::Function || at->value->text != "url" ||
                      at->value->args.size() != 1 || at->value->args[0].kind != CssValue::Kind::Str))
      std::abort();
    for (const auto& inner : at->rules) {
      if (!inner.style()) std::abort();
      check_style(*inner.style());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(css_stylesheet(text), size);
  const std::string inline_style = "*{" + std::string(text) + "}";
  check(css_stylesheet(inline_style), inline_style.size());
  return 0;
}
