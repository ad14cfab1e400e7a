#include "support/html_reference.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "html/net.hpp"

namespace tavrolin::html {

namespace {

const HtmlAttributes kNoAttributes;
const StyleValues kNoStyleValues;

// Builds the tree as the walk gives the nodes, parents before children.
class TreeBuilder final : public StyledWalk {
 public:
  bool enter(const HtmlNode& element, const StyleValues& values) override {
    const auto node = add(element);
    if (!values.empty()) node->set_style_values(values);
    open_.push_back({node, node->make_children(element.children.size()), 0});
    return true;
  }
  void leave(const HtmlNode&) override { open_.pop_back(); }
  void other(const HtmlNode& node) override { add(node); }

  std::shared_ptr<StyledNode> root() const { return root_; }

 private:
  struct Open {
    std::shared_ptr<StyledNode> node;
    std::span<StyledNode::Child> children;
    std::size_t next;
  };

  std::shared_ptr<StyledNode> add(const HtmlNode& html) {
    auto node = std::make_shared<StyledNode>(html);
    if (open_.empty()) {
      root_ = node;
    } else {
      Open& parent = open_.back();
      node->parent = parent.node;
      parent.children[parent.next++] = node;
    }
    return node;
  }

  std::shared_ptr<StyledNode> root_;
  std::vector<Open> open_;
};

bool meets(const HtmlElement& element, const SimpleSelector& simple) {
  if (simple.tag && *simple.tag != "*" && *simple.tag != element.tag_name) return false;
  if (simple.id && element.attributes.get("id") != simple.id->view()) return false;
  if (simple.classes.empty()) return true;
  const auto classes = element_classes(element);
  return std::all_of(simple.classes.begin(), simple.classes.end(),
                     [&](const CssText& name) { return classes.contains(name.view()); });
}

// Every simple selector of part, without recursion: chains may be very long.
bool meets_all(const HtmlElement& element, const Selector& part) {
  std::vector<const Selector*> pending{&part};
  while (!pending.empty()) {
    const Selector* at = pending.back();
    pending.pop_back();
    if (const SimpleSelector* simple = at->simple()) {
      if (!meets(element, *simple)) return false;
    } else if (const CombinedSelector* chain = at->combined()) {
      pending.push_back(&chain->left);
      pending.push_back(&chain->right);
    }
  }
  return true;
}

bool is_inherited_property(std::string_view name) {
  const auto property = property_of(name);
  return property && static_cast<std::size_t>(*property) < kInheritedPropertyCount;
}

// The first row of the tag's built-in values for the property.
const CssValue* tag_default(std::string_view tag, Property property) {
  static const auto values = [] {
    std::vector<CssValue> out;
    for (const auto& row : kTagDefaults) out.push_back(CssValue::keyword(std::string(row.value)));
    return out;
  }();
  for (std::size_t i = 0; i < kTagDefaults.size(); ++i)
    if (kTagDefaults[i].property == property && kTagDefaults[i].tag == tag) return &values[i];
  return nullptr;
}

std::optional<CssValue> inline_style_value(const StyledNode& node, std::string_view name) {
  if (!node.is_element()) return std::nullopt;
  const auto style = node.attributes().get("style");
  if (!style) return std::nullopt;
  const Stylesheet sheet = parse_stylesheet(fmt::format("*{{{}}}", *style));
  for (const auto& rule : sheet.rules)
    if (const StyleRule* style_rule = rule.style())
      for (const auto& declaration : style_rule->declarations)
        if (declaration.name == name) return declaration.value;
  return std::nullopt;
}

// Every Property through css_property.
struct LookedUp {
  std::array<std::optional<CssValue>, kPropertyCount> storage;
  PropertyValues values{};
};

std::unique_ptr<LookedUp> look_up_all(const std::shared_ptr<StyledNode>& node) {
  auto result = std::make_unique<LookedUp>();
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    result->storage[i] = css_property(node, kPropertyNames[i]);
    if (result->storage[i]) result->values[i] = &*result->storage[i];
  }
  return result;
}

}  // namespace

StyledNode::StyledNode(const HtmlNode& node)
    : text_(node.is_element() ? node.element.tag_name : node.text), kind_(node.kind) {
  if (!node.element.attributes.empty()) details().attributes = node.element.attributes;
}

StyledNode::Details& StyledNode::details() {
  if (!details_) details_ = std::make_unique<Details>();
  return *details_;
}

const HtmlAttributes& StyledNode::attributes() const {
  return details_ ? details_->attributes : kNoAttributes;
}

const StyleValues& StyledNode::style_values() const {
  return details_ ? details_->style_values : kNoStyleValues;
}

void StyledNode::set_style_values(StyleValues values) { details().style_values = std::move(values); }

std::span<StyledNode::Child> StyledNode::make_children(std::size_t count) {
  children_ = count ? std::make_unique<Child[]>(count) : nullptr;
  child_count_ = static_cast<std::uint32_t>(count);
  return {children_.get(), count};
}

StyledNode::~StyledNode() {
  if (child_count_ == 0) return;
  // Children this node alone owns are taken apart here, so a deep tree never nests
  // destructor calls; a child someone else still holds keeps its subtree.
  std::vector<Child> pending;
  const auto take_children = [&pending](StyledNode& node) {
    for (std::uint32_t i = 0; i < node.child_count_; ++i) pending.push_back(std::move(node.children_[i]));
    node.children_.reset();
    node.child_count_ = 0;
  };
  take_children(*this);
  while (!pending.empty()) {
    Child node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() == 1) take_children(*node);
  }
}

std::shared_ptr<StyledNode> build_style_tree(const HtmlNode& root, const StylesheetList& stylesheets) {
  TreeBuilder builder;
  walk_styled(root, stylesheets, builder);
  return builder.root();
}

bool selector_matches(const HtmlElement& element, const Selector& selector,
                      std::span<const ParentStyle> parents) {
  const HtmlNode* parent = parents.empty() ? nullptr : parents.front().node;
  const Selector* rest = &selector;
  while (const CombinedSelector* chain = rest->combined()) {
    if (!parent || !parent->is_element() || !meets_all(parent->element, chain->left)) return false;
    rest = &chain->right;
  }
  const SimpleSelector* subject = rest->simple();
  return subject && meets(element, *subject);
}

std::vector<MatchedRule> collect_matching_rules(const HtmlElement& element,
                                                std::span<const ParentStyle> parents,
                                                const Stylesheet& stylesheet) {
  std::vector<MatchedRule> matched;
  for (const auto& css_rule : stylesheet.rules) {
    const StyleRule* rule = css_rule.style();
    if (!rule) continue;
    for (const auto& selector : rule->selectors) {
      if (selector_matches(element, selector, parents)) {
        matched.push_back({selector_specificity(selector), rule});
        break;
      }
    }
  }
  return matched;
}

void sort_matched_rules(std::vector<MatchedRule>& rules) {
  std::stable_sort(rules.begin(), rules.end(), [](const MatchedRule& a, const MatchedRule& b) {
    return a.specificity < b.specificity;
  });
}

std::optional<CssValue> css_property(const std::shared_ptr<StyledNode>& node, std::string_view name) {
  const bool inherited = is_inherited_property(name);
  const auto property = property_of(name);
  std::shared_ptr<const StyledNode> current = node;
  while (current) {
    if (auto value = inline_style_value(*current, name)) return value;
    if (const CssValue* value = current->style_values().find(name)) return *value;
    if (current->is_element() && property)
      if (const CssValue* value = tag_default(current->tag_name(), *property)) return *value;
    if (!inherited) return std::nullopt;
    current = current->parent.lock();
  }
  return std::nullopt;
}

NodeView view_of(const StyledNode& node) {
  return {node.is_element(), node.tag_name(), &node.attributes(), &node.style_values()};
}

const CssValue* own_property(const NodeView& node, const InlineStyle& inline_style, Property property) {
  if (const CssValue* value = inline_style.find(property)) return value;
  if (const CssValue* value = node.values->find(kPropertyNames[static_cast<std::size_t>(property)]))
    return value;
  if (!node.element) return nullptr;
  return tag_default(node.tag, property);
}

std::string paragraph_properties(const std::shared_ptr<StyledNode>& node) {
  const auto looked_up = look_up_all(node);
  std::string out;
  append_paragraph_properties(out, view_of(*node), looked_up->values);
  return out;
}

std::string run_properties(const std::shared_ptr<StyledNode>& node) {
  const auto looked_up = look_up_all(node);
  std::string out;
  append_run_properties(out, view_of(*node), looked_up->values);
  return out;
}

std::string html_node_to_ooxml(ConversionContext& context, const std::shared_ptr<StyledNode>& start,
                               const DocumentLinks& links) {
  FragmentWriter writer(context, links);
  // The start's parent stands as the frame above it.
  std::unique_ptr<LookedUp> looked_up;
  std::optional<ElementFrame> above;
  if (const auto parent = start->parent.lock()) {
    looked_up = look_up_all(parent);
    above = ElementFrame{view_of(*parent), looked_up->values, {}};
  }
  // In document order, with a stack of its own: trees nest deeper than the call stack allows.
  struct Open {
    const StyledNode* node;
    std::size_t next_child;
    ElementFrame frame;
  };
  std::vector<Open> stack;
  const auto visit = [&](const StyledNode& node, ElementFrame* parent) {
    switch (node.kind()) {
      case HtmlNodeKind::Text:
        writer.text(node.text(), parent, view_of(node));
        return;
      case HtmlNodeKind::Element:
        if (auto frame = writer.enter(view_of(node), !node.children().empty(), parent))
          stack.push_back({&node, 0, std::move(*frame)});
        return;
      default:
        writer.other();
        return;
    }
  };
  visit(*start, above ? &*above : nullptr);
  while (!stack.empty()) {
    Open& open = stack.back();
    if (open.next_child < open.node->children().size()) {
      const StyledNode& child = *open.node->children()[open.next_child++];
      visit(child, &open.frame);  // may grow the stack
      continue;
    }
    writer.leave(open.frame);
    stack.pop_back();
  }
  return writer.take();
}

}  // namespace tavrolin::html
