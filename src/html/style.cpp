#include "html/style.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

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

bool has_parent_element(std::span<const ParentStyle> parents) {
  return !parents.empty() && parents.front().node && parents.front().node->is_element();
}

// What a simple selector, or the simple selectors left of a combinator merged, ask of one
// element. Pseudo-classes ask nothing.
struct Demand {
  std::optional<std::string_view> tag;  // "*" asks nothing
  std::optional<std::string_view> id;
  std::vector<std::string_view> classes;  // distinct, sorted
  bool contradictory = false;             // two tags or two ids no element has at once

  void add(const SimpleSelector& simple) {
    if (simple.tag && *simple.tag != "*") {
      if (tag && *tag != *simple.tag) contradictory = true;
      tag = *simple.tag;
    }
    if (simple.id) {
      if (id && *id != *simple.id) contradictory = true;
      id = *simple.id;
    }
    for (const auto& name : simple.classes) {
      const auto at = std::lower_bound(classes.begin(), classes.end(), name.view());
      if (at == classes.end() || *at != name.view()) classes.insert(at, name.view());
    }
  }

  bool met_by(const HtmlElement& element, ClassCache& element_classes) const {
    if (tag && *tag != element.tag_name) return false;
    if (id && element.attributes.get("id") != *id) return false;
    if (!classes.empty()) {
      const ClassSet& set = element_classes.get();
      if (classes.size() > set.size()) return false;
      for (const auto name : classes)
        if (!set.contains(name)) return false;
    }
    return true;
  }
};

// A selector brought into the form the cascade tests: every simple selector left of a
// combinator is tested against the same direct parent, so their demands merge into one.
struct CompiledSelector {
  Specificity specificity;
  Demand subject;  // of the rightmost simple selector
  bool combined = false;
  Demand parent;

  explicit CompiledSelector(const Selector& selector)
      : specificity(selector_specificity(selector)) {
    const Selector* rest = &selector;
    std::vector<const Selector*> lefts;
    while (const CombinedSelector* chain = rest->combined()) {
      combined = true;
      lefts.push_back(&chain->left);
      rest = &chain->right;
    }
    if (const SimpleSelector* simple = rest->simple()) subject.add(*simple);
    // A left part that is itself combined demands all of its parts of the same parent.
    while (!lefts.empty()) {
      const Selector* left = lefts.back();
      lefts.pop_back();
      if (const CombinedSelector* chain = left->combined()) {
        lefts.push_back(&chain->left);
        lefts.push_back(&chain->right);
      } else if (const SimpleSelector* simple = left->simple()) {
        parent.add(*simple);
      }
    }
  }

  bool never() const { return subject.contradictory || parent.contradictory; }

  bool matches(const HtmlElement& element, ClassCache& classes,
               std::span<const ParentStyle> parents, ClassCache& parent_classes) const {
    if (never() || !subject.met_by(element, classes)) return false;
    if (!combined) return true;
    return has_parent_element(parents) &&
           parent.met_by(parents.front().node->element, parent_classes);
  }
};

// The index of a page's rules. Rules whose selector lists ask the same of an element
// match the same elements with the same specificity, so they form one group, and only
// the group's last declaration of each property can win. Each selector of a group is
// filed under one thing it asks for (the one the fewest selectors ask for): an element
// then tries only the groups filed under its own tag, id and classes, its parent's, and
// those that ask for none of these.
class RuleIndex {
 public:
  // A declaration that can win for its group; `order` is its place in the cascade order.
  struct Winner {
    std::string_view name;
    std::uint64_t order;
    const Declaration* declaration;
  };
  struct Group {
    std::vector<CompiledSelector> selectors;  // in list order, those that can match
    std::vector<Winner> winners;              // one per property, by name
  };
  enum class Key : std::uint8_t { Any, Tag, Id, Class, ParentTag, ParentId, ParentClass };

  explicit RuleIndex(const StylesheetList& stylesheets) {
    // A sheet the page imports more than once wins only at its last place: each rule
    // there has an equal twin at each earlier one.
    std::unordered_map<const Stylesheet*, std::size_t> last_place;
    for (std::size_t i = 0; i < stylesheets.size(); ++i) last_place[stylesheets[i].get()] = i;
    std::unordered_map<std::string, std::uint32_t> group_of;
    std::vector<std::vector<Winner>> declared;
    std::string signature;
    std::uint64_t order = 0;
    for (std::size_t i = 0; i < stylesheets.size(); ++i) {
      if (last_place[stylesheets[i].get()] != i) continue;
      for (const auto& css_rule : stylesheets[i]->rules) {
        const StyleRule* rule = css_rule.style();
        // At-rules and what they hold never apply; a rule without declarations adds nothing.
        if (!rule || rule->declarations.empty()) continue;
        std::vector<CompiledSelector> selectors;
        signature.clear();
        for (const auto& selector : rule->selectors) {
          CompiledSelector compiled(selector);
          if (compiled.never()) continue;
          append_signature(signature, compiled);
          selectors.push_back(std::move(compiled));
        }
        if (selectors.empty()) continue;
        const auto [found, added] = group_of.try_emplace(signature, groups_.size());
        if (added) {
          groups_.push_back({std::move(selectors), {}});
          declared.emplace_back();
        }
        for (const auto& declaration : rule->declarations)
          declared[found->second].push_back({declaration.name.view(), order++, &declaration});
      }
    }
    for (std::size_t g = 0; g < groups_.size(); ++g) groups_[g].winners = last_of_each_name(declared[g]);
    file_groups();
    seen_.assign(groups_.size(), 0);
  }

  bool uses(Key key) const { return uses_[static_cast<std::size_t>(key)]; }

  // The groups filed under the element's keys and its parent's, each once, to `out`.
  void candidates(const HtmlElement& element, ClassCache& classes, const HtmlElement* parent,
                  ClassCache& parent_classes, std::vector<const Group*>& out) {
    out.clear();
    if (groups_.empty()) return;
    ++stamp_;
    const auto look = [&](Key key, std::string_view name) {
      const auto found = buckets_.find(Filed{key, name});
      if (found == buckets_.end()) return;
      for (const std::uint32_t g : found->second) {
        if (seen_[g] == stamp_) continue;
        seen_[g] = stamp_;
        out.push_back(&groups_[g]);
      }
    };
    const auto look_at = [&](const HtmlElement& at, ClassCache& at_classes, Key tag, Key id, Key cls) {
      if (uses(tag)) look(tag, at.tag_name);
      if (uses(id))
        if (const auto value = at.attributes.get("id")) look(id, *value);
      if (uses(cls) && at.attributes.get("class"))
        for (const auto name : at_classes.get()) look(cls, name);
    };
    look(Key::Any, {});
    look_at(element, classes, Key::Tag, Key::Id, Key::Class);
    if (parent) look_at(*parent, parent_classes, Key::ParentTag, Key::ParentId, Key::ParentClass);
  }

 private:
  struct Filed {
    Key key;
    std::string_view name;
    bool operator==(const Filed&) const = default;
  };
  struct FiledHash {
    std::size_t operator()(const Filed& f) const {
      return std::hash<std::string_view>()(f.name) * 31 + static_cast<std::size_t>(f.key);
    }
  };

  // Equal texts for selectors that ask the same, with the same specificity.
  static void append_signature(std::string& out, const CompiledSelector& selector) {
    const auto text = [&out](std::string_view value) {
      fmt::format_to(std::back_inserter(out), "{}:{}", value.size(), value);
    };
    const auto optional = [&](const std::optional<std::string_view>& value) {
      if (value) text(*value); else out += '-';
    };
    const auto demand = [&](const Demand& d) {
      optional(d.tag);
      optional(d.id);
      fmt::format_to(std::back_inserter(out), "{}", d.classes.size());
      for (const auto name : d.classes) text(name);
    };
    const Specificity& s = selector.specificity;
    fmt::format_to(std::back_inserter(out), "({},{},{})", s.ids, s.classes, s.tags);
    demand(selector.subject);
    if (selector.combined) {
      out += '>';
      demand(selector.parent);
    }
    out += ';';
  }

  // Of each name the declaration latest in the cascade order, by name.
  static std::vector<Winner> last_of_each_name(std::vector<Winner>& declared) {
    std::stable_sort(declared.begin(), declared.end(),
                     [](const Winner& a, const Winner& b) { return a.name < b.name; });
    std::vector<Winner> winners;
    for (std::size_t i = 0; i < declared.size(); ++i)
      if (i + 1 == declared.size() || declared[i + 1].name != declared[i].name)
        winners.push_back(declared[i]);
    return winners;
  }

  static void keys_of(const CompiledSelector& selector, std::vector<Filed>& out) {
    out.clear();
    const auto add = [&out](const Demand& d, Key tag, Key id, Key cls) {
      if (d.id) out.push_back({id, *d.id});
      for (const auto name : d.classes) out.push_back({cls, name});
      if (d.tag) out.push_back({tag, *d.tag});
    };
    add(selector.subject, Key::Tag, Key::Id, Key::Class);
    if (selector.combined) add(selector.parent, Key::ParentTag, Key::ParentId, Key::ParentClass);
    if (out.empty()) out.push_back({Key::Any, {}});
  }

  void file_groups() {
    std::unordered_map<Filed, std::size_t, FiledHash> asked;
    std::vector<Filed> keys;
    for (const auto& group : groups_)
      for (const auto& selector : group.selectors) {
        keys_of(selector, keys);
        for (const auto& key : keys) ++asked[key];
      }
    for (std::uint32_t g = 0; g < groups_.size(); ++g)
      for (const auto& selector : groups_[g].selectors) {
        keys_of(selector, keys);
        const Filed* rarest = &keys.front();
        for (const auto& key : keys)
          if (asked[key] < asked[*rarest]) rarest = &key;
        auto& bucket = buckets_[*rarest];
        if (bucket.empty() || bucket.back() != g) bucket.push_back(g);
        uses_[static_cast<std::size_t>(rarest->key)] = true;
      }
  }

  std::vector<Group> groups_;
  std::unordered_map<Filed, std::vector<std::uint32_t>, FiledHash> buckets_;
  std::array<bool, 7> uses_{};
  std::vector<std::uint64_t> seen_;  // the stamp of the last element that took the group
  std::uint64_t stamp_ = 0;
};

// Walks HTML trees against one stylesheet list, without recursion.
class StyleBuilder {
 public:
  explicit StyleBuilder(const StylesheetList& stylesheets) : index_(stylesheets) {}

  // Values are computed parents before children.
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

  // Of every property the declaration of the highest specificity and, among equals, the
  // latest in the cascade order: what sorting the matched rules stably by specificity and
  // applying their declarations one after another leaves.
  StyleValues cascade(const HtmlElement& element, std::span<const ParentStyle> parents,
                      ClassCache& classes, ClassCache& parent_classes) {
    const HtmlElement* parent = has_parent_element(parents) ? &parents.front().node->element : nullptr;
    index_.candidates(element, classes, parent, parent_classes, candidates_);
    declared_.clear();
    for (const RuleIndex::Group* group : candidates_) {
      for (const auto& selector : group->selectors) {
        if (!selector.matches(element, classes, parents, parent_classes)) continue;
        for (const auto& winner : group->winners) declared_.push_back({selector.specificity, &winner});
        break;
      }
    }
    StyleValues values;
    if (declared_.empty()) return values;
    std::sort(declared_.begin(), declared_.end(), [](const Declared& a, const Declared& b) {
      if (a.winner->name != b.winner->name) return a.winner->name < b.winner->name;
      if (a.specificity != b.specificity) return a.specificity < b.specificity;
      return a.winner->order < b.winner->order;
    });
    for (std::size_t i = 0; i < declared_.size(); ++i)
      if (i + 1 == declared_.size() || declared_[i + 1].winner->name != declared_[i].winner->name)
        values.insert_or_assign(declared_[i].winner->name,
                                *resolve(*declared_[i].winner->declaration, parents));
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

  struct Declared {
    Specificity specificity;
    const RuleIndex::Winner* winner;
  };

  RuleIndex index_;
  std::vector<const RuleIndex::Group*> candidates_;
  std::vector<Declared> declared_;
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

Specificity selector_specificity(const Selector& selector) {
  const Selector* leftmost = &selector;
  while (const CombinedSelector* chain = leftmost->combined()) leftmost = &chain->left;
  const SimpleSelector* simple = leftmost->simple();
  if (!simple) return {};
  return {simple->id ? 1u : 0u, simple->classes.size(), simple->tag ? 1u : 0u};
}

void walk_styled(const HtmlNode& root, const StylesheetList& stylesheets, StyledWalk& walk) {
  StyleBuilder(stylesheets).walk(root, walk);
}

}  // namespace tavrolin::html
