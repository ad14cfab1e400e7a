#include "html/style.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "platform/memory.hpp"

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

// Dense ids 0, 1, 2, ... for distinct keys, in one slot of eight bytes each (at most three
// quarters of the slots are taken) where a hash map would allocate a node per key. The
// keys live wherever the caller keeps them; a slot keeps 32 bits of its key's hash, so a
// probe looks at another key only when those bits are equal.
class IdTable {
 public:
  IdTable() = default;
  // Room for `most` keys without growing.
  explicit IdTable(std::size_t most) {
    use_slots(std::bit_ceil(std::max<std::size_t>(16, most + most / 3 + 1)));
  }

  // The id of the key added with `hash` that `is_key` accepts, or nothing.
  template <class IsKey>
  std::optional<std::uint32_t> find(std::uint64_t hash, IsKey is_key) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t mixed = mix(hash);
    for (std::size_t i = first_slot(mixed); slots_[i].id != 0; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i].mixed == mixed && is_key(slots_[i].id - 1)) return slots_[i].id - 1;
    return std::nullopt;
  }

  // That id and false; or, when there is none, the next id and true: the caller then
  // keeps the key under it.
  template <class IsKey>
  std::pair<std::uint32_t, bool> find_or_add(std::uint64_t hash, IsKey is_key) {
    if (const auto id = find(hash, is_key)) return {*id, false};
    if (4 * (std::size_t{size_} + 1) > 3 * slots_.size()) {
      std::vector<Slot> old = std::move(slots_);
      use_slots(std::max<std::size_t>(16, 2 * old.size()));
      for (const Slot& slot : old)
        if (slot.id != 0) place(slot);
    }
    place({mix(hash), size_ + 1});
    return {size_++, true};
  }

  std::uint32_t size() const { return size_; }

 private:
  struct Slot {
    std::uint32_t mixed = 0;
    std::uint32_t id = 0;  // id + 1; 0 is free
  };

  // Fibonacci hashing: the top bits of the product, so that any bit of the hash counts.
  static std::uint32_t mix(std::uint64_t hash) {
    return static_cast<std::uint32_t>((hash * 0x9E3779B97F4A7C15u) >> 32);
  }
  std::size_t first_slot(std::uint32_t mixed) const { return mixed >> shift_; }

  // `count` free slots, a power of two.
  void use_slots(std::size_t count) {
    slots_ = {};
    platform::reserve_large(slots_, count);
    slots_.resize(count);
    shift_ = 32 - std::countr_zero(count);
  }
  void place(const Slot& slot) {
    std::size_t i = first_slot(slot.mixed);
    while (slots_[i].id != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
  }

  std::vector<Slot> slots_;
  int shift_ = 32;  // 32 - log2 of the slots
  std::uint32_t size_ = 0;
};

std::uint64_t combined_hash(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2));
}

std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>()(text); }

// Values by key, each key's together and the keys in order: those of key k at
// [first[k], first[k + 1]). `each(put)` calls put(key, value) for every value, the same
// way each of the two times it runs.
template <class T, class Each>
void place_by_key(std::size_t keys, std::vector<std::uint32_t>& first, std::vector<T>& values, Each each) {
  first.assign(keys + 1, 0);
  each([&](std::uint32_t key, const T&) { ++first[key + 1]; });
  std::partial_sum(first.begin(), first.end(), first.begin());
  values.resize(first.back());
  // Each key's start moves on as its values come, up to the next key's start.
  each([&](std::uint32_t key, const T& value) { values[first[key]++] = value; });
  std::shift_right(first.begin(), first.end(), 1);
  first.front() = 0;
}

// The values of key k, laid out as place_by_key lays them out.
template <class T>
std::span<const T> values_of(const std::vector<T>& values, const std::vector<std::uint32_t>& first,
                             std::uint32_t key) {
  return std::span(values).subspan(first[key], first[key + 1] - first[key]);
}

// A text of the model, or nothing; the stylesheets outlive the index that points at them.
using Text = const CssText*;

bool same_text(Text a, Text b) { return a == b || (a && b && a->view() == b->view()); }

// What a simple selector, or the simple selectors left of a combinator merged, ask of one
// element: a run of the index's texts from `first`, the tag, the id, then the classes,
// distinct and sorted, each of them there or not. A tag "*" and pseudo-classes ask nothing.
struct Demand {
  std::uint32_t first = 0;
  std::uint32_t classes : 30 = 0;  // 2^30 classes would take 16 GiB of the model
  std::uint32_t tag : 1 = 0;
  std::uint32_t id : 1 = 0;
};

// A specificity as one number that orders the same: ids and tags count 0 or 1, and a
// simple selector with 2^30 classes would take 16 GiB.
std::uint32_t rank_of(const Specificity& s) {
  constexpr std::size_t kMostClasses = (std::size_t{1} << 30) - 1;
  return static_cast<std::uint32_t>((s.ids << 31) | (std::min(s.classes, kMostClasses) << 1) | s.tags);
}

// A selector brought into the form the cascade tests: every simple selector left of a
// combinator is tested against the same direct parent, so their demands merge into one.
struct CompiledSelector {
  static constexpr std::uint32_t kNoParent = UINT32_MAX;
  Demand subject;                    // of the rightmost simple selector
  std::uint32_t rank = 0;            // of its specificity
  std::uint32_t parent = kNoParent;  // a combined selector's, in the index's parent demands
  bool combined() const { return parent != kNoParent; }
};
static_assert(sizeof(CompiledSelector) == 16);

// The index of a page's rules. Rules whose selector lists ask the same of an element
// match the same elements with the same specificity, so they form one group, and only
// the group's last declaration of each property can win. Each selector of a group is
// filed under one thing it asks for (the one the fewest selectors ask for): an element
// then tries only the groups filed under its own tag, id and classes, its parent's, and
// those that ask for none of these.
//
// A sheet may hold a million rules: the groups, their selectors and winners, and the
// names they are filed under lie in flat vectors, found through IdTables, with no
// allocation for a rule of its own.
class RuleIndex {
 public:
  // A declaration that can win for its group; `order` is its place in the cascade order.
  struct Winner {
    const Declaration* declaration;
    std::uint64_t order;
    std::string_view name() const { return declaration->name.view(); }
  };
  enum class Key : std::uint8_t { Any, Tag, Id, Class, ParentTag, ParentId, ParentClass };

  explicit RuleIndex(const StylesheetList& stylesheets) {
    // Room for every selector and declaration of the rules, which the model holds already:
    // distinct rules then fill it without the copies of growing, and equal rules leave it
    // mostly untouched, the selectors' until the groups are known.
    std::size_t rules = 0, most_selectors = 0, declarations = 0;
    each_rule(stylesheets, [&](const StyleRule& rule) {
      ++rules;
      most_selectors += rule.selectors.size();
      declarations += rule.declarations.size();
    });
    platform::reserve_large(selectors_, most_selectors);
    first_selector_.reserve(rules + 1);
    IdTable group_ids;
    LatestDeclarations latest(declarations);
    std::uint64_t order = 0;
    each_rule(stylesheets, [&](const StyleRule& rule) {
      // The rule's selectors are compiled at the ends of the vectors, and stay there only
      // when they make a new group.
      const Ends ends = this->ends();
      for (const auto& selector : rule.selectors) compile(selector);
      if (selectors_.size() == ends.selectors) return;
      const auto compiled = std::span(selectors_).subspan(ends.selectors);
      const auto [group, added] = group_ids.find_or_add(
          list_hash(compiled), [&](std::uint32_t g) { return same_list(selectors(g), compiled); });
      if (added) {
        first_selector_.push_back(static_cast<std::uint32_t>(selectors_.size()));
      } else {
        drop_from(ends);
      }
      for (const auto& declaration : rule.declarations) latest.keep(group, {&declaration, order++});
    });
    groups_ = group_ids.size();
    group_ids = IdTable();
    selectors_.shrink_to_fit();
    first_selector_.shrink_to_fit();
    texts_.shrink_to_fit();
    parent_demands_.shrink_to_fit();
    latest.place(groups_, first_winner_, winners_);
    file_groups();
    seen_.assign(groups_, 0);
  }

  std::span<const CompiledSelector> selectors(std::uint32_t group) const {
    return values_of(selectors_, first_selector_, group);
  }
  std::span<const Winner> winners(std::uint32_t group) const {
    return values_of(winners_, first_winner_, group);
  }

  bool matches(const CompiledSelector& selector, const HtmlElement& element, ClassCache& classes,
               std::span<const ParentStyle> parents, ClassCache& parent_classes) const {
    if (!met_by(selector.subject, element, classes)) return false;
    if (!selector.combined()) return true;
    return has_parent_element(parents) &&
           met_by(parent_demands_[selector.parent], parents.front().node->element, parent_classes);
  }

  // The groups filed under the element's keys and its parent's, each once, to `out`.
  void candidates(const HtmlElement& element, ClassCache& classes, const HtmlElement* parent,
                  ClassCache& parent_classes, std::vector<std::uint32_t>& out) {
    out.clear();
    if (groups_ == 0) return;
    if (++stamp_ == 0) {  // after 2^32 elements: no stamp may stay from the last round
      std::ranges::fill(seen_, 0);
      stamp_ = 1;
    }
    const auto look = [&](Key key, std::string_view name) {
      const auto found = key_ids_.find(key_hash(key, name), [&](std::uint32_t k) {
        return keys_[k].key == key && text_of(keys_[k].name) == name;
      });
      if (!found) return;
      for (const std::uint32_t g : values_of(filed_, first_filed_, *found)) {
        if (seen_[g] == stamp_) continue;
        seen_[g] = stamp_;
        out.push_back(g);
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
    Text name;  // nothing for Any
    Key key;
  };

  // Where the vectors a rule's selectors are compiled into ended before it.
  struct Ends {
    std::size_t selectors, texts, parent_demands;
  };

  // The style rules that can apply, in cascade order. At-rules and what they hold never
  // apply, and a rule without declarations adds nothing. A sheet the page imports more
  // than once wins only at its last place: each rule there has an equal twin at each
  // earlier one.
  template <class Visit>
  static void each_rule(const StylesheetList& stylesheets, Visit visit) {
    std::unordered_map<const Stylesheet*, std::size_t> last_place;
    for (std::size_t i = 0; i < stylesheets.size(); ++i) last_place[stylesheets[i].get()] = i;
    for (std::size_t i = 0; i < stylesheets.size(); ++i) {
      if (last_place[stylesheets[i].get()] != i) continue;
      for (const auto& css_rule : stylesheets[i]->rules)
        if (const StyleRule* rule = css_rule.style(); rule && !rule->declarations.empty()) visit(*rule);
    }
  }

  // Of each group and property name the declaration latest in the cascade order.
  class LatestDeclarations {
   public:
    explicit LatestDeclarations(std::size_t most) { platform::reserve_large(latest_, most); }

    void keep(std::uint32_t group, const Winner& winner) {
      const auto is_key = [&](std::uint32_t i) {
        return latest_[i].group == group && latest_[i].winner.name() == winner.name();
      };
      const auto [id, added] = ids_.find_or_add(combined_hash(text_hash(winner.name()), group), is_key);
      if (added) {
        latest_.push_back({group, winner});
      } else {
        latest_[id].winner = winner;
      }
    }

    // The winners, each group's together from first[group] on; this object is spent.
    void place(std::uint32_t groups, std::vector<std::uint32_t>& first, std::vector<Winner>& winners) {
      ids_ = IdTable();
      place_by_key(groups, first, winners, [&](const auto& put) {
        for (const auto& latest : latest_) put(latest.group, latest.winner);
      });
      latest_ = {};
    }

   private:
    struct Latest {
      std::uint32_t group;
      Winner winner;
    };
    std::vector<Latest> latest_;
    IdTable ids_;
  };

  static std::string_view text_of(Text text) { return text ? text->view() : std::string_view(); }

  Text tag_of(const Demand& d) const { return d.tag ? texts_[d.first] : nullptr; }
  Text id_of(const Demand& d) const { return d.id ? texts_[d.first + d.tag] : nullptr; }
  std::span<const Text> classes_of(const Demand& d) const {
    return std::span(texts_).subspan(d.first + d.tag + d.id, d.classes);
  }

  bool met_by(const Demand& d, const HtmlElement& element, ClassCache& element_classes) const {
    if (d.tag && tag_of(d)->view() != element.tag_name) return false;
    if (d.id && element.attributes.get("id") != id_of(d)->view()) return false;
    if (d.classes > 0) {
      const ClassSet& set = element_classes.get();
      if (d.classes > set.size()) return false;
      for (const Text name : classes_of(d))
        if (!set.contains(name->view())) return false;
    }
    return true;
  }

  Ends ends() const { return {selectors_.size(), texts_.size(), parent_demands_.size()}; }
  void drop_from(const Ends& ends) {
    selectors_.resize(ends.selectors);
    texts_.resize(ends.texts);
    parent_demands_.resize(ends.parent_demands);
  }

  // A demand as it is gathered from simple selectors.
  struct Asks {
    Text tag = nullptr;
    Text id = nullptr;
    std::vector<Text> classes;  // distinct and sorted
    void clear() {
      tag = id = nullptr;
      classes.clear();
    }
  };

  // Adds what a simple selector asks; false when it asks for a second tag or id, which no
  // element has at once.
  static bool add(Asks& asks, const SimpleSelector& simple) {
    if (simple.tag && *simple.tag != "*") {
      if (asks.tag && asks.tag->view() != simple.tag->view()) return false;
      asks.tag = &*simple.tag;
    }
    if (simple.id) {
      if (asks.id && asks.id->view() != simple.id->view()) return false;
      asks.id = &*simple.id;
    }
    for (const auto& name : simple.classes) {
      const auto at = std::lower_bound(asks.classes.begin(), asks.classes.end(), name.view(),
                                       [](Text a, std::string_view b) { return a->view() < b; });
      if (at == asks.classes.end() || (*at)->view() != name.view()) asks.classes.insert(at, &name);
    }
    return true;
  }

  // The demand of what was gathered, its texts at the end of the index's.
  Demand kept(const Asks& asks) {
    Demand d;
    d.first = static_cast<std::uint32_t>(texts_.size());
    d.tag = asks.tag != nullptr;
    d.id = asks.id != nullptr;
    d.classes = static_cast<std::uint32_t>(asks.classes.size());
    if (asks.tag) texts_.push_back(asks.tag);
    if (asks.id) texts_.push_back(asks.id);
    texts_.insert(texts_.end(), asks.classes.begin(), asks.classes.end());
    return d;
  }

  // The selector at the ends of the vectors; nothing when no element can match it.
  void compile(const Selector& selector) {
    CompiledSelector compiled;
    compiled.rank = rank_of(selector_specificity(selector));
    const Selector* rest = &selector;
    lefts_.clear();
    while (const CombinedSelector* chain = rest->combined()) {
      lefts_.push_back(&chain->left);
      rest = &chain->right;
    }
    asks_.clear();
    if (const SimpleSelector* simple = rest->simple(); simple && !add(asks_, *simple)) return;
    const Ends ends = this->ends();
    compiled.subject = kept(asks_);
    if (!lefts_.empty()) {
      asks_.clear();
      // A left part that is itself combined demands all of its parts of the same parent.
      while (!lefts_.empty()) {
        const Selector* left = lefts_.back();
        lefts_.pop_back();
        if (const CombinedSelector* chain = left->combined()) {
          lefts_.push_back(&chain->left);
          lefts_.push_back(&chain->right);
        } else if (const SimpleSelector* simple = left->simple(); simple && !add(asks_, *simple)) {
          drop_from(ends);
          return;
        }
      }
      compiled.parent = static_cast<std::uint32_t>(parent_demands_.size());
      parent_demands_.push_back(kept(asks_));
    }
    selectors_.push_back(compiled);
  }

  std::uint64_t demand_hash(const Demand& d) const {
    std::uint64_t hash = combined_hash(text_hash(text_of(tag_of(d))), text_hash(text_of(id_of(d))));
    for (const Text name : classes_of(d)) hash = combined_hash(hash, text_hash(name->view()));
    return combined_hash(hash, d.classes);
  }
  bool same_demand(const Demand& a, const Demand& b) const {
    const auto same_class = [](Text x, Text y) { return x->view() == y->view(); };
    return same_text(tag_of(a), tag_of(b)) && same_text(id_of(a), id_of(b)) &&
           std::ranges::equal(classes_of(a), classes_of(b), same_class);
  }

  // Equal hashes for selector lists that ask the same, with the same specificity.
  std::uint64_t list_hash(std::span<const CompiledSelector> list) const {
    std::uint64_t hash = list.size();
    for (const auto& s : list) {
      hash = combined_hash(hash, s.rank);
      hash = combined_hash(hash, demand_hash(s.subject));
      if (s.combined()) hash = combined_hash(hash, demand_hash(parent_demands_[s.parent]));
    }
    return hash;
  }
  bool same_list(std::span<const CompiledSelector> a, std::span<const CompiledSelector> b) const {
    return std::ranges::equal(a, b, [&](const CompiledSelector& x, const CompiledSelector& y) {
      return x.rank == y.rank && same_demand(x.subject, y.subject) &&
             x.combined() == y.combined() &&
             (!x.combined() || same_demand(parent_demands_[x.parent], parent_demands_[y.parent]));
    });
  }

  static std::uint64_t key_hash(Key key, std::string_view name) {
    return combined_hash(text_hash(name), static_cast<std::uint64_t>(key));
  }

  void keys_of(const CompiledSelector& selector, std::vector<Filed>& out) const {
    out.clear();
    const auto add = [&](const Demand& d, Key tag, Key id, Key cls) {
      if (d.id) out.push_back({id_of(d), id});
      for (const Text name : classes_of(d)) out.push_back({name, cls});
      if (d.tag) out.push_back({tag_of(d), tag});
    };
    add(selector.subject, Key::Tag, Key::Id, Key::Class);
    if (selector.combined())
      add(parent_demands_[selector.parent], Key::ParentTag, Key::ParentId, Key::ParentClass);
    if (out.empty()) out.push_back({nullptr, Key::Any});
  }

  std::uint32_t key_id(const Filed& filed) {
    const auto is_key = [&](std::uint32_t k) {
      return keys_[k].key == filed.key && same_text(keys_[k].name, filed.name);
    };
    const auto [id, added] = key_ids_.find_or_add(key_hash(filed.key, text_of(filed.name)), is_key);
    if (added) keys_.push_back(filed);
    return id;
  }

  void file_groups() {
    std::vector<Filed> keys;
    std::size_t most_keys = 0;
    for (const auto& selector : selectors_) {
      keys_of(selector, keys);
      most_keys += keys.size();
    }
    platform::reserve_large(keys_, most_keys);
    key_ids_ = IdTable(most_keys);
    std::vector<std::uint32_t> asked;
    asked.reserve(most_keys);
    // The rarest key of each selector: its first until the keys are counted.
    std::vector<std::uint32_t> rarest(selectors_.size());
    for (std::size_t i = 0; i < selectors_.size(); ++i) {
      keys_of(selectors_[i], keys);
      for (const auto& key : keys) {
        const std::uint32_t id = key_id(key);
        if (id == asked.size()) asked.push_back(0);
        ++asked[id];
        if (&key == &keys.front()) rarest[i] = id;
      }
    }
    keys_.shrink_to_fit();
    for (std::size_t i = 0; i < selectors_.size(); ++i) {
      keys_of(selectors_[i], keys);
      Key filed_as = keys.front().key;
      if (keys.size() > 1) {
        for (const auto& key : keys) {
          if (const std::uint32_t id = key_id(key); asked[id] < asked[rarest[i]]) {
            rarest[i] = id;
            filed_as = key.key;
          }
        }
      }
      uses_[static_cast<std::size_t>(filed_as)] = true;
    }
    asked = {};
    // Each group once under the rarest key of each of its selectors.
    std::vector<std::uint32_t> group_keys;
    place_by_key(key_ids_.size(), first_filed_, filed_, [&](const auto& put) {
      for (std::uint32_t g = 0; g < groups_; ++g) {
        const auto chosen = values_of(rarest, first_selector_, g);
        group_keys.assign(chosen.begin(), chosen.end());
        std::sort(group_keys.begin(), group_keys.end());
        group_keys.erase(std::unique(group_keys.begin(), group_keys.end()), group_keys.end());
        for (const std::uint32_t key : group_keys) put(key, g);
      }
    });
  }

  bool uses(Key key) const { return uses_[static_cast<std::size_t>(key)]; }

  std::uint32_t groups_ = 0;
  std::vector<CompiledSelector> selectors_;               // each group's together
  std::vector<std::uint32_t> first_selector_{0};          // of each group, and the end
  std::vector<Text> texts_;                               // of the demands
  std::vector<Demand> parent_demands_;
  std::vector<Winner> winners_;                           // each group's together
  std::vector<std::uint32_t> first_winner_;               // of each group, and the end
  std::vector<Filed> keys_;                               // by key id
  IdTable key_ids_;
  std::vector<std::uint32_t> first_filed_;                // of each key's groups in filed_
  std::vector<std::uint32_t> filed_;
  std::array<bool, 7> uses_{};
  std::vector<std::uint32_t> seen_;  // the stamp of the last element that took the group
  std::uint32_t stamp_ = 0;
  // Reused by compile.
  std::vector<const Selector*> lefts_;
  Asks asks_;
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
    for (const std::uint32_t group : candidates_) {
      for (const auto& selector : index_.selectors(group)) {
        if (!index_.matches(selector, element, classes, parents, parent_classes)) continue;
        for (const auto& winner : index_.winners(group)) declared_.push_back({selector.rank, &winner});
        break;
      }
    }
    StyleValues values;
    if (declared_.empty()) return values;
    std::sort(declared_.begin(), declared_.end(), [](const Declared& a, const Declared& b) {
      if (a.winner->name() != b.winner->name()) return a.winner->name() < b.winner->name();
      if (a.rank != b.rank) return a.rank < b.rank;
      return a.winner->order < b.winner->order;
    });
    for (std::size_t i = 0; i < declared_.size(); ++i)
      if (i + 1 == declared_.size() || declared_[i + 1].winner->name() != declared_[i].winner->name())
        values.insert_or_assign(declared_[i].winner->name(),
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
    std::uint32_t rank;  // of the selector's specificity
    const RuleIndex::Winner* winner;
  };

  RuleIndex index_;
  std::vector<std::uint32_t> candidates_;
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
