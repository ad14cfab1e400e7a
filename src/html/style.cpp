#include "html/style.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace tavrolin::html {

namespace {

using ClassSet = std::unordered_set<std::string_view>;

const CssValue& inherit_keyword() {
  static const CssValue value = CssValue::keyword("inherit");
  return value;
}

bool is_inherit(const CssValue& value) {
  return value.kind == CssValue::Kind::Keyword && value.text == "inherit";
}

// An element's class set, split out of its attribute only when a selector asks for it.
class ClassCache {
 public:
  explicit ClassCache(const HtmlElement* element = nullptr) : element_(element) {}
  const ClassSet& get() {
    if (!classes_) classes_ = std::make_unique<ClassSet>(element_classes(*element_));
    return *classes_;
  }

 private:
  const HtmlElement* element_;
  std::unique_ptr<ClassSet> classes_;
};

bool simple_matches(const SimpleSelector& simple, const HtmlElement& element, ClassCache& classes) {
  if (simple.tag && *simple.tag != "*" && *simple.tag != element.tag_name) return false;
  if (simple.id && element.attributes.get("id") != std::string_view(*simple.id)) return false;
  if (!simple.classes.empty()) {
    const ClassSet& set = classes.get();
    for (const auto& name : simple.classes)
      if (!set.contains(name)) return false;
  }
  return true;
}

bool has_parent_element(std::span<const ParentStyle> parents) {
  return !parents.empty() && parents.front().node && parents.front().node->is_element();
}

// A selector brought into the form the cascade tests: every simple selector left of a
// combinator is tested against the same direct parent, so their demands merge into one.
struct CompiledSelector {
  const SimpleSelector* subject = nullptr;  // the rightmost simple selector
  Specificity specificity;
  bool combined = false;
  bool never = false;  // the parent demands contradict each other
  std::optional<std::string_view> parent_tag;
  std::optional<std::string_view> parent_id;
  std::vector<std::string_view> parent_classes;  // distinct

  void demand_of_parent(const SimpleSelector& simple) {
    if (simple.tag && *simple.tag != "*") {
      if (parent_tag && *parent_tag != *simple.tag) never = true;
      parent_tag = *simple.tag;
    }
    if (simple.id) {
      if (parent_id && *parent_id != *simple.id) never = true;
      parent_id = *simple.id;
    }
    for (const auto& name : simple.classes)
      if (std::find(parent_classes.begin(), parent_classes.end(), name) == parent_classes.end())
        parent_classes.push_back(name);
  }

  explicit CompiledSelector(const Selector& selector)
      : specificity(selector_specificity(selector)) {
    const Selector* rest = &selector;
    std::vector<const Selector*> lefts;
    while (const CombinedSelector* chain = rest->combined()) {
      combined = true;
      lefts.push_back(&chain->left);
      rest = &chain->right;
    }
    subject = rest->simple();
    if (!subject) never = true;
    // A left part that is itself combined demands all of its parts of the same parent.
    while (!lefts.empty()) {
      const Selector* left = lefts.back();
      lefts.pop_back();
      if (const CombinedSelector* chain = left->combined()) {
        lefts.push_back(&chain->left);
        lefts.push_back(&chain->right);
      } else if (const SimpleSelector* simple = left->simple()) {
        demand_of_parent(*simple);
      } else {
        never = true;
      }
    }
  }

  bool matches(const HtmlElement& element, ClassCache& classes,
               std::span<const ParentStyle> parents, ClassCache& parent_class_cache) const {
    if (never || !simple_matches(*subject, element, classes)) return false;
    if (!combined) return true;
    if (!has_parent_element(parents)) return false;
    const HtmlElement& parent = parents.front().node->element;
    if (parent_tag && *parent_tag != parent.tag_name) return false;
    if (parent_id && parent.attributes.get("id") != *parent_id) return false;
    if (!parent_classes.empty()) {
      const ClassSet& set = parent_class_cache.get();
      if (parent_classes.size() > set.size()) return false;
      for (const auto name : parent_classes)
        if (!set.contains(name)) return false;
    }
    return true;
  }
};

struct CompiledRule {
  const StyleRule* rule;
  std::vector<CompiledSelector> selectors;
};

// Builds styled trees against one stylesheet list, without recursion.
class StyleBuilder {
 public:
  explicit StyleBuilder(const std::vector<Stylesheet>& stylesheets) {
    for (const auto& sheet : stylesheets) {
      for (const auto& css_rule : sheet.rules) {
        const StyleRule* rule = css_rule.style();
        if (!rule) continue;  // at-rules and what they hold never apply
        CompiledRule compiled{rule, {}};
        compiled.selectors.reserve(rule->selectors.size());
        for (const auto& selector : rule->selectors) compiled.selectors.emplace_back(selector);
        rules_.push_back(std::move(compiled));
      }
    }
  }

  // Without a tree: values are computed as build computes them, parents before children.
  void walk(const HtmlNode& top, StyledWalk& walk) {
    struct Open {
      const HtmlNode* html;
      std::size_t next_child;
      StyleValues values;
      ClassCache classes;
    };
    // Entries stay in place while the walk holds their values.
    std::deque<Open> stack;
    const auto visit = [&](const HtmlNode& node, std::span<const ParentStyle> parents,
                           ClassCache classes, ClassCache& parent_classes) {
      if (!node.is_element()) {
        walk.other(node);
        return;
      }
      Open& open = stack.emplace_back(Open{&node, 0, {}, std::move(classes)});
      open.values = cascade(node.element, parents, open.classes, parent_classes);
      if (!walk.enter(node, open.values)) stack.pop_back();
    };
    ClassCache outer_classes;
    visit(top, {}, ClassCache(&top.element), outer_classes);
    while (!stack.empty()) {
      Open& frame = stack.back();
      const auto& html_children = frame.html->children;
      if (frame.next_child == html_children.size()) {
        walk.leave(*frame.html);
        stack.pop_back();
        continue;
      }
      const HtmlNode& child = html_children[frame.next_child++];
      const ParentStyle parent_style{frame.html, &frame.values};
      visit(child, std::span(&parent_style, 1), ClassCache(&child.element), frame.classes);
    }
  }

  std::shared_ptr<StyledNode> build(const HtmlNode& top, std::span<const ParentStyle> parents) {
    ClassCache top_classes(&top.element);
    ClassCache outer_classes(has_parent_element(parents) ? &parents.front().node->element : nullptr);
    std::shared_ptr<StyledNode> root = make_node(top, parents, top_classes, outer_classes);

    struct Frame {
      const HtmlNode* html;
      const std::shared_ptr<StyledNode>* styled;  // a slot of its parent's fixed array
      std::span<StyledNode::Child> children;
      std::size_t next_child;
      ClassCache classes;
    };
    std::vector<Frame> stack;
    if (!top.children.empty())
      stack.push_back({&top, &root, root->make_children(top.children.size()), 0, std::move(top_classes)});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const auto& html_children = frame.html->children;
      if (frame.next_child == html_children.size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t index = frame.next_child++;
      const HtmlNode& child = html_children[index];
      const ParentStyle parent_style{frame.html, &(*frame.styled)->style_values()};
      ClassCache child_classes(&child.element);
      std::shared_ptr<StyledNode>& styled = frame.children[index];
      styled = make_node(child, std::span(&parent_style, 1), child_classes, frame.classes);
      styled->parent = *frame.styled;
      if (!child.children.empty()) {
        const auto grandchildren = styled->make_children(child.children.size());
        stack.push_back({&child, &styled, grandchildren, 0, std::move(child_classes)});
      }
    }
    return root;
  }

 private:
  std::shared_ptr<StyledNode> make_node(const HtmlNode& node, std::span<const ParentStyle> parents,
                                        ClassCache& classes, ClassCache& parent_classes) {
    auto styled = std::make_shared<StyledNode>(node);
    if (node.is_element()) {
      StyleValues values = cascade(node.element, parents, classes, parent_classes);
      if (!values.empty()) styled->set_style_values(std::move(values));
    }
    return styled;
  }

  StyleValues cascade(const HtmlElement& element, std::span<const ParentStyle> parents,
                      ClassCache& classes, ClassCache& parent_classes) {
    matched_.clear();
    for (const auto& rule : rules_) {
      for (const auto& selector : rule.selectors) {
        if (selector.matches(element, classes, parents, parent_classes)) {
          matched_.push_back({selector.specificity, rule.rule});
          break;
        }
      }
    }
    StyleValues values;
    if (matched_.empty()) return values;
    sort_matched_rules(matched_);
    // In cascade order; of equal names the last one wins, so a stable sort by name and
    // the last of each run give the same map as inserting one after another.
    declared_.clear();
    for (const auto& match : matched_)
      for (const auto& declaration : match.rule->declarations)
        declared_.push_back({declaration.name, resolve(declaration, parents)});
    std::stable_sort(declared_.begin(), declared_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < declared_.size(); ++i)
      if (i + 1 == declared_.size() || declared_[i + 1].first != declared_[i].first)
        values.insert_or_assign(declared_[i].first, *declared_[i].second);
    return values;
  }

  // "inherit" takes the first parent value that is not "inherit" itself.
  static const CssValue* resolve(const Declaration& declaration,
                                 std::span<const ParentStyle> parents) {
    if (!is_inherit(declaration.value)) return &declaration.value;
    for (const auto& parent : parents) {
      if (!parent.style_values) continue;
      const CssValue* value = parent.style_values->find(declaration.name);
      if (value && !is_inherit(*value)) return value;
    }
    return &inherit_keyword();
  }

  std::vector<CompiledRule> rules_;
  std::vector<MatchedRule> matched_;
  std::vector<std::pair<std::string_view, const CssValue*>> declared_;
};

}  // namespace

const CssValue* StyleValues::find(std::string_view name) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const auto& entry, std::string_view n) { return entry.first < n; });
  if (it == entries_.end() || it->first != name) return nullptr;
  return &it->second;
}

void StyleValues::insert_or_assign(std::string_view name, CssValue value) {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const auto& entry, std::string_view n) { return entry.first < n; });
  if (it != entries_.end() && it->first == name) {
    it->second = std::move(value);
    return;
  }
  entries_.emplace(it, std::string(name), std::move(value));
}

namespace {
const HtmlAttributes kNoAttributes;
const StyleValues kNoStyleValues;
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

Specificity selector_specificity(const Selector& selector) {
  const Selector* leftmost = &selector;
  while (const CombinedSelector* chain = leftmost->combined()) leftmost = &chain->left;
  const SimpleSelector* simple = leftmost->simple();
  if (!simple) return {};
  return {simple->id ? 1u : 0u, simple->classes.size(), simple->tag ? 1u : 0u};
}

bool selector_matches(const HtmlElement& element, const Selector& selector,
                      std::span<const ParentStyle> parents) {
  ClassCache own_classes(&element);
  ClassCache parent_classes(has_parent_element(parents) ? &parents.front().node->element : nullptr);
  return CompiledSelector(selector).matches(element, own_classes, parents, parent_classes);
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

std::shared_ptr<StyledNode> compute_styles(const HtmlNode& node,
                                           const std::vector<Stylesheet>& stylesheets,
                                           std::span<const ParentStyle> parents) {
  return StyleBuilder(stylesheets).build(node, parents);
}

std::vector<std::shared_ptr<StyledNode>> collect_styled_children(
    std::span<const HtmlNode> children, const std::vector<Stylesheet>& stylesheets,
    std::span<const ParentStyle> parents) {
  StyleBuilder builder(stylesheets);
  std::vector<std::shared_ptr<StyledNode>> styled;
  styled.reserve(children.size());
  for (const auto& child : children) styled.push_back(builder.build(child, parents));
  return styled;
}

std::shared_ptr<StyledNode> build_style_tree(const HtmlNode& root,
                                             const std::vector<Stylesheet>& stylesheets) {
  return compute_styles(root, stylesheets, {});
}

void walk_styled(const HtmlNode& root, const std::vector<Stylesheet>& stylesheets, StyledWalk& walk) {
  StyleBuilder(stylesheets).walk(root, walk);
}

}  // namespace tavrolin::html
