// The xml layer's tree: pugixml parsing with our own reference decoding, declaration
// handling and serialiser, XPath selection with the error texts the toolbox reports, and
// the edits the toolbox makes of them. The toolbox works on it, and so does code above
// that edits nodes itself (the fill-ins of the document layer, the HTML code).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <pugixml.hpp>

namespace tavrolin::xml::tree {

// Text already in serialised form, written in place of a marker node.
using RawTexts = std::unordered_map<const pugi::xml_node_struct*, std::string>;

// One parsed part or fragment. A removed node is moved into a hidden holder instead of
// being destroyed, so handles to it and to its descendants stay valid for the rest of the
// call (the steps keep working on nodes that an earlier step removed, as a tree of shared
// nodes would) and no recursive destruction runs on deep subtrees.
class Tree {
 public:
  // Ends the run (base::fatal) with "Syntax Error in XML: ..." when the text is not well-formed.
  explicit Tree(std::string_view text);
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  pugi::xml_node document() const { return doc_; }

  // The first top-level element, or the document itself when there is none.
  pugi::xml_node root() const;

  // Takes the node out of its parent; nothing when it has none (or is the document).
  void remove(pugi::xml_node node);

  // Parses text (fatal when malformed) into fresh nodes of this document and moves its
  // top-level nodes into `parent`, in order, before `anchor` or, when that is null, at
  // the end.
  void insert_parsed(std::string_view text, pugi::xml_node parent, pugi::xml_node anchor);
  // The same before `anchor`, which must have a parent.
  void insert_parsed_before(std::string_view text, pugi::xml_node anchor) {
    insert_parsed(text, anchor.parent(), anchor);
  }

  // Places text, which must already be in the serialiser's exact form, before `anchor`
  // without parsing it. Selections do not see it; serialisation writes it unchanged.
  void insert_serialised_before(std::string text, pugi::xml_node anchor);

  // Where removed nodes live; selections from the document leave it out.
  pugi::xml_node limbo() const { return limbo_; }

  std::string serialise() const;
  // The serialisation as it would be after insert_parsed(text, parent, anchor), written
  // without parsing text; nothing, and the tree unchanged, when text is not a plain
  // fragment (append_plain_fragment).
  std::optional<std::string> serialise_with_plain(std::string_view text, pugi::xml_node parent,
                                                  pugi::xml_node anchor);
  std::optional<std::string> serialise_with_plain_before(std::string_view text,
                                                         pugi::xml_node anchor) {
    return serialise_with_plain(text, anchor.parent(), anchor);
  }
  // The same text, for a tree that is done with: a large text placed by
  // insert_serialised_before becomes the result's storage, so the result does not need
  // a second buffer of its size.
  std::string take_serialised();
  // One node and its subtree, as the document text would show it.
  void serialise_into(std::string& out, pugi::xml_node node) const;

 private:
  pugi::xml_document doc_;
  pugi::xml_node limbo_;
  RawTexts raw_;
  std::size_t text_size_ = 0;  // what the serialisation is expected to take, roughly
};

// The node after `node` in document order within top's subtree (top included), without
// recursion; nothing after the last.
pugi::xml_node next_in_subtree(pugi::xml_node node, pugi::xml_node top);

// Appends the serialisation of node (and its subtree) to out. skip, when set, is
// written as nothing; markers listed in raw are written as their text.
void serialise_into(std::string& out, pugi::xml_node node, pugi::xml_node skip = {},
                    const RawTexts* raw = nullptr);

// Appends what parsing text as a fragment and serialising it would give, straight from
// the text, when it holds only elements with double-quoted attributes and character data;
// false for anything else (comments, instructions, CDATA, malformed markup), out then
// holding a partial text.
bool append_plain_fragment(std::string& out, std::string_view text);

// Inserts copies of source (an element, or every top-level node of a document) next to
// or into target.
enum class Where { After, Before, Append };
void insert_copies(pugi::xml_node target, pugi::xml_node source, Where where);

// A compiled XPath expression. Evaluation errors carry the category texts
// ("Syntax Error in XPath: ...", "Type Error: ...", ...).
class XPath {
 public:
  explicit XPath(std::string_view expression);

  // Matching nodes (attributes left out) in document order, or the error text.
  std::variant<std::vector<pugi::xml_node>, std::string> select(pugi::xml_node context) const;
  // Selection from the whole document of tree, leaving out removed nodes.
  std::variant<std::vector<pugi::xml_node>, std::string> select(const Tree& tree) const;

 private:
  std::optional<pugi::xpath_query> query_;
  std::string error_;
};

}  // namespace tavrolin::xml::tree
