/*
 * Inserts XML fragments after the last element of one name in a part that is parsed only once.
 * State keeps the tree, the current targets and a flag saying whether any insert changed the tree.
 * Call insert as many times as needed, then call text once to get the result. values reads the
 * tree as it stands, so it also sees elements inserted earlier. State holds a view of xml, so the
 * caller's text must outlive the object: text returns that text when nothing was changed.
 */
#include "xml/after_last.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "xml/tree.hpp"

namespace tavrolin::xml {

struct AfterLastInserts::State {
  State(std::string_view xml, std::string_view name)
      : xml(xml), name(name), tree(xml), targets_expression(fmt::format("//{}[position()=last()]", name)),
        elements(fmt::format("//{}", name)) {}

  // An XPath error gives an empty list. With no targets, insert then returns false rather than
  // reporting the error.
  std::vector<pugi::xml_node> select(const tree::XPath& expression) const {
    auto result = expression.select(tree);
    if (auto* nodes = std::get_if<std::vector<pugi::xml_node>>(&result)) return std::move(*nodes);
    return {};
  }

  std::string_view xml;
  std::string name;
  tree::Tree tree;
  std::string targets_expression;
  tree::XPath elements;
  std::vector<pugi::xml_node> targets;
  bool changed = false;
};

AfterLastInserts::AfterLastInserts(std::string_view xml, std::string_view name)
    : state_(std::make_unique<State>(xml, name)) {
  // Targets are the last element of the name in each parent, found once here and then kept up to
  // date by insert.
  state_->targets = state_->select(tree::XPath(state_->targets_expression));
}

AfterLastInserts::~AfterLastInserts() = default;

std::vector<std::string> AfterLastInserts::values(std::string_view attribute) const {
  const std::string name(attribute);
  std::vector<std::string> values;
  for (const auto node : state_->select(state_->elements))
    if (const auto value = node.attribute(name.c_str())) values.emplace_back(value.value());
  return values;
}

bool AfterLastInserts::insert(std::string_view content) {
  State& state = *state_;
  LOG_DEBUG(base::log::kXml, "(insert_xml_content input) content: {} position: {} tag_target: {}",
            base::log::escape_controls(content), "after", state.targets_expression);
  // Nothing was inserted, so changed stays false and text still returns the part as given.
  if (state.targets.empty()) return false;
  const tree::Tree fragment(content);
  for (const auto target : state.targets)
    tree::insert_copies(target, fragment.document(), tree::Where::After);
  state.changed = true;
  const auto top = fragment.document().first_child();
  // Running the XPath again can be skipped only when the fragment is a single childless element of
  // the same name. For example, inserting "<Relationship Id=\"r9\"/>" after the last Relationship
  // makes that copy the new last one. Any other fragment forces a fresh selection.
  const bool plain = top && !top.next_sibling() && top.type() == pugi::node_element &&
                     state.name == top.name() && !top.first_child();
  if (plain)  // each copy is now its parent's last element of the name
    for (auto& target : state.targets) target = target.next_sibling();
  else
    state.targets = state.select(tree::XPath(state.targets_expression));
  return true;
}

std::string AfterLastInserts::text() const {
  return state_->changed ? state_->tree.serialise() : std::string(state_->xml);
}

}  // namespace tavrolin::xml
