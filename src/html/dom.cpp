#include "html/dom.hpp"

#include "log.hpp"

namespace tavrolin::html {

namespace {
constexpr std::size_t kIndexFrom = 16;
}

HtmlAttributes::HtmlAttributes(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) insert_or_assign(e.name, e.value);
}

HtmlAttributes::HtmlAttributes(const HtmlAttributes& other) : entries_(other.entries_) {
  if (other.index_) index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>(*other.index_);
}

HtmlAttributes& HtmlAttributes::operator=(const HtmlAttributes& other) {
  if (this != &other) {
    HtmlAttributes copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void HtmlAttributes::insert_or_assign(std::string_view name, std::string_view value) {
  if (index_) {
    auto [it, added] = index_->try_emplace(name, entries_.size());
    if (!added) {
      entries_[it->second].value = value;
      return;
    }
    entries_.push_back({name, value});
    return;
  }
  for (auto& entry : entries_) {
    if (entry.name == name) {
      entry.value = value;
      return;
    }
  }
  entries_.push_back({name, value});
  if (entries_.size() >= kIndexFrom) {
    index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].name, i);
  }
}

std::optional<std::string_view> HtmlAttributes::get(std::string_view name) const {
  if (index_) {
    auto it = index_->find(name);
    if (it == index_->end()) return std::nullopt;
    return entries_[it->second].value;
  }
  for (const auto& entry : entries_)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

HtmlNode HtmlNode::make_text(std::string_view text, HtmlNodeKind kind) {
  HtmlNode node;
  node.kind = kind;
  node.text = text;
  return node;
}

HtmlNode HtmlNode::make_element(std::string_view tag, HtmlAttributes attributes,
                                std::vector<HtmlNode> children) {
  HtmlNode node;
  node.kind = HtmlNodeKind::Element;
  node.element.tag_name = tag;
  node.element.attributes = std::move(attributes);
  node.children = std::move(children);
  return node;
}

HtmlNode HtmlNode::make_meta(HtmlAttributes attributes) {
  HtmlNode node;
  node.kind = HtmlNodeKind::Meta;
  node.element.attributes = std::move(attributes);
  return node;
}

HtmlNode HtmlNode::payload_copy() const {
  HtmlNode copy;
  copy.kind = kind;
  copy.text = text;
  copy.element = element;
  return copy;
}

HtmlNode::~HtmlNode() {
  bool deep = false;
  for (const auto& child : children) deep = deep || !child.children.empty();
  if (!deep) return;
  std::vector<HtmlNode> pending = std::move(children);
  while (!pending.empty()) {
    HtmlNode node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node.children) pending.push_back(std::move(child));
    node.children.clear();
  }
}

const platform::Url& local_base_url() {
  static const platform::Url url = *platform::parse_url("http://127.0.0.1/").url;
  return url;
}

HtmlDocument parse_html_document(std::string) { fatal("HTML grammar not built yet"); }

const HtmlNode* find_first_element(const HtmlNode&, std::string_view) { return nullptr; }

std::unordered_set<std::string_view> element_classes(const HtmlElement&) { return {}; }

}  // namespace tavrolin::html
