// libFuzzer harness for the HTML grammar: any bytes give a tree or the fatal error of a
// refused text, and a tree's texts all lie inside the document's own copy.
//
// Build and run (from the source folder):
//   CXX=clang++-14 cmake -S . -B build-fuzz -DTAVROLIN_FUZZ=ON && cmake --build build-fuzz --target html_dom_fuzz
//   build-fuzz/html_dom_fuzz -max_len=65536 -max_total_time=600 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/dom.hpp"
#include "base/log.hpp"
#include "support/html_steps.hpp"

namespace {

void check_inside(std::string_view text, const std::string& source) {
  if (text.empty()) return;
  if (text.data() < source.data() || text.data() + text.size() > source.data() + source.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrolin::html;
  std::string html(reinterpret_cast<const char*>(data), size);
  HtmlDocument document;
  try {
    document = parse_html_document(std::move(html));
  } catch (const tavrolin::base::FatalError&) {
    return 0;
  }
  if (document.root.kind != HtmlNodeKind::Element) std::abort();
  const std::string& source = *document.source;
  std::vector<const HtmlNode*> pending{&document.root};
  while (!pending.empty()) {
    const HtmlNode* node = pending.back();
    pending.pop_back();
    if (node->kind != HtmlNodeKind::Element && !node->children.empty()) std::abort();
    if (node->kind == HtmlNodeKind::Text && node->text.empty()) std::abort();
    check_inside(node->text, source);
    check_inside(node->element.tag_name, source);
    for (const auto& [name, value] : node->element.attributes) {
      if (name.empty()) std::abort();
      check_inside(name, source);
      check_inside(value, source);
    }
    (void)element_classes(node->element);
    for (const auto& child : node->children) pending.push_back(&child);
  }
  if (find_first_element(document.root, document.root.element.tag_name) != &document.root) std::abort();
  (void)find_first_element(document.root, "link");
  return 0;
}
