#include "html/convert.hpp"

#include <array>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "html/properties.hpp"

namespace tavrolin::html {

namespace {

using html::InlineStyle;
using html::Property;
using html::PropertyValues;

constexpr std::string_view kDefaultRuleColor = "ACA899";

bool is_paragraph_tag(std::string_view tag) { return tag == "p" || html::is_heading_tag(tag); }

// The fragment, written in blocks of modest size and joined once at the end. A string
// grown by doubling would hold up to twice the fragment, and three times while it moves;
// blocks take whatever free holes the heap has, and the joined text is exact. A parsed
// tree lies in one piece of its own, so once it is gone the join can take its room.
class Output {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} << 10;

  Output() { current_.reserve(kBlockSize + kBlockSize / 4); }
  std::string& current() { return current_; }

  // Called between nodes: a full block is put aside.
  void next_block_if_full() {
    if (current_.size() < kBlockSize) return;
    total_ += current_.size();
    blocks_.push_back(std::move(current_));
    current_ = std::string();
    current_.reserve(kBlockSize + kBlockSize / 4);
  }

  // Room for the paragraph end the caller may still add.
  std::string take() {
    if (blocks_.empty()) return std::move(current_);
    std::string text;
    text.reserve(total_ + current_.size() + 16);
    for (auto& block : blocks_) {
      text += block;
      std::string().swap(block);
    }
    text += current_;
    return text;
  }

 private:
  std::vector<std::string> blocks_;
  std::string current_;
  std::size_t total_ = 0;
};

}  // namespace

class FragmentWriter::Converter {
 public:
  Converter(ConversionContext& context, const DocumentLinks& links)
      : context_(context), links_(links) {}

  // An element under parent (nullptr at the top). When its children are to be converted
  // the caller keeps the frame and ends the element after them; otherwise it has ended.
  std::optional<ElementFrame> enter(const html::NodeView& element, bool has_children,
                                    const ElementFrame* parent) {
    output_.next_block_if_full();
    ElementFrame frame = make_frame(element, parent);
    start_element(frame);
    if (has_children && element.tag != "head" && element.tag != "style") return frame;
    end_element(frame);
    return std::nullopt;
  }

  void leave(const ElementFrame& frame) { end_element(frame); }

  void text(std::string_view text, ElementFrame* parent, const html::NodeView& node) {
    output_.next_block_if_full();
    if (context_.in_body) text_run(text, parent, node);
  }

  // Any other node.
  void other() { output_.next_block_if_full(); }

  std::string take() { return output_.take(); }

 private:
  ElementFrame make_frame(const html::NodeView& node, const ElementFrame* parent) {
    ElementFrame frame{node, html::own_properties(node, inline_style(node)), {}};
    if (parent)
      for (std::size_t i = 0; i < html::kInheritedPropertyCount; ++i)
        if (!frame.values[i]) frame.values[i] = parent->values[i];
    return frame;
  }

  // An element's style attribute, read once for every element that has the same one: its
  // values then stay put for the whole conversion.
  const InlineStyle& inline_style(const html::NodeView& node) {
    static const InlineStyle kNoInlineStyle;
    const auto style = node.attributes->get("style");
    if (!style) return kNoInlineStyle;
    auto it = inline_styles_.find(*style);
    if (it == inline_styles_.end()) it = inline_styles_.emplace(*style, InlineStyle(*style)).first;
    return it->second;
  }

  // The run properties for a text in the given element, made once for every combination
  // of the texts they are made of; empty for an element with a data-style attribute, whose
  // value may bring a warning of its own each time it is written.
  std::string_view run_properties(const html::NodeView& node, const PropertyValues& values) {
    if (node.element && node.attributes->get("data-style")) return {};
    key_.clear();
    key_ += node.element && node.tag == "a" ? 'a' : '-';
    for (const Property property : html::kRunProperties) {
      const CssValue* value = values[static_cast<std::size_t>(property)];
      const CssText* keyword = value ? value->keyword_text() : nullptr;
      if (!keyword) {
        key_ += value ? 'v' : 'n';
        continue;
      }
      key_ += 'k';
      key_ += std::to_string(keyword->size());
      key_ += ':';
      key_ += *keyword;
    }
    auto it = run_properties_.find(key_);
    if (it == run_properties_.end()) {
      std::string text;
      html::append_run_properties(text, node, values);
      it = run_properties_.emplace(key_, std::move(text)).first;
    }
    return it->second;
  }

  void open_paragraph_if_closed() {
    if (context_.paragraph_open) return;
    out_ += "<w:p>";
    context_.paragraph_open = true;
  }

  void start_element(const ElementFrame& frame) {
    const html::NodeView& element = frame.node;
    const std::string_view tag = element.tag;
    if (tag == "body") {
      context_.in_body = true;
    } else if (is_paragraph_tag(tag)) {
      out_ += context_.paragraph_open ? "</w:p><w:p>" : "<w:p>";
      context_.paragraph_open = true;
      html::append_paragraph_properties(out_, element, frame.values);
      if (const auto id = element.attributes->get("id")) bookmark(tag, *id);
    } else if (tag == "a") {
      open_paragraph_if_closed();
      hyperlink_start(element);
    } else if (tag == "br") {
      open_paragraph_if_closed();
      const auto type = element.attributes->get("data-type");
      out_ += fmt::format(R"(<w:r><w:br w:type="{}"/></w:r>)",
                          type ? html::attribute_for_xml(tag, "data-type", *type)
                               : std::string("textWrapping"));
    } else if (tag == "hr") {
      open_paragraph_if_closed();
      horizontal_rule(frame.values);
    }
  }

  void end_element(const ElementFrame& frame) {
    const std::string_view tag = frame.node.tag;
    if (tag == "a") {
      out_ += "</w:hyperlink>";
    } else if (is_paragraph_tag(tag) && context_.paragraph_open) {
      out_ += "</w:p>";
      context_.paragraph_open = false;
    }
  }

  void text_run(std::string_view text, ElementFrame* parent, const html::NodeView& node) {
    open_paragraph_if_closed();
    out_ += "<w:r>";
    std::string_view tag;
    if (parent) {
      tag = parent->node.tag;
      if (parent->run_properties.empty()) parent->run_properties = run_properties(parent->node, parent->values);
      if (parent->run_properties.empty())
        html::append_run_properties(out_, parent->node, parent->values);
      else
        out_ += parent->run_properties;
    } else {
      html::append_run_properties(out_, node, PropertyValues{});
    }
    out_ += R"(<w:t xml:space="preserve">)";
    append_text(text, tag);
    out_ += "</w:t></w:r>";
  }

  void append_text(std::string_view text, std::string_view tag) {
    if (!base::utf8::has_xml_disallowed(text)) {
      append_collapsed(out_, text);
      return;
    }
    std::string cleaned;
    append_collapsed(cleaned, text);
    if (base::utf8::has_xml_disallowed(cleaned))
      base::utf8::leave_out_xml_disallowed(cleaned, fmt::format("the text in <{}>", tag),
                                           base::log::kStructures);
    out_ += cleaned;
  }

  // Runs of two or more white space characters become one SPACE, then "&nbsp;" becomes
  // a SPACE, then a LF left on its own does. A "<", which only the raw text of elements
  // such as script holds, is written "&lt;".
  static void append_collapsed(std::string& out, std::string_view text) {
    // The bytes a white space character can begin with, "&" and "<".
    static constexpr auto kSpecial = [] {
      std::array<bool, 256> special{};
      for (const int c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, int{'&'}, int{'<'}, 0xC2, 0xE1, 0xE2, 0xE3})
        special[c] = true;
      return special;
    }();
    const auto special = [&](std::size_t at) { return kSpecial[static_cast<unsigned char>(text[at])]; };
    // A SPACE with no white space after it stays as it is: it goes with the plain bytes.
    const auto lone_space = [&](std::size_t at) {
      return text[at] == ' ' &&
             (at + 1 == text.size() || !special(at + 1) || text[at + 1] == '&' || text[at + 1] == '<');
    };
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t plain = i;
      while (plain < text.size() && (!special(plain) || lone_space(plain))) ++plain;
      out.append(text.substr(i, plain - i));
      i = plain;
      if (i == text.size()) break;
      if (const std::size_t first = html::unicode_white_space_length(text.substr(i))) {
        std::size_t end = i + first;
        std::size_t count = 1;
        while (const std::size_t next = html::unicode_white_space_length(text.substr(end))) {
          end += next;
          ++count;
        }
        if (count >= 2 || text[i] == '\n') out += ' ';
        else out.append(text.substr(i, first));
        i = end;
      } else if (text.substr(i).starts_with("&nbsp;")) {
        out += ' ';
        i += 6;
      } else if (text[i] == '<') {
        out += "&lt;";
        ++i;
      } else {
        out += text[i++];
      }
    }
  }

  void bookmark(std::string_view tag, std::string_view name) {
    const std::uint32_t id = links_.new_bookmark_id();
    out_ += fmt::format(R"(<w:bookmarkStart w:id="{0}" w:name="{1}"/><w:bookmarkEnd w:id="{0}"/>)",
                        id, html::attribute_for_xml(tag, "id", name));
  }

  void hyperlink_start(const html::NodeView& element) {
    const auto href_attribute = element.attributes->get("href");
    const std::string href =
        href_attribute ? html::attribute_for_xml("a", "href", *href_attribute) : "#";
    if (!href.empty() && href[0] == '#') {
      out_ += fmt::format(R"(<w:hyperlink w:anchor="{}" w:history="1">)",
                          std::string_view(href).substr(1));
      return;
    }
    out_ += fmt::format(R"(<w:hyperlink r:id="{}" w:history="1">)", links_.add_hyperlink(href));
  }

  void horizontal_rule(const PropertyValues& values) {
    const auto keyword = [&](Property property) {
      const CssValue* value = values[static_cast<std::size_t>(property)];
      return value ? value->keyword_text() : nullptr;
    };
    std::string color(kDefaultRuleColor);
    if (const CssText* text = keyword(Property::Color))
      if (auto parsed = html::parse_color(*text)) color = std::move(*parsed);
    std::string height = "1.5";
    if (const CssText* text = keyword(Property::Height))
      if (const auto points = html::css_length_to_points(*text)) height = std::to_string(*points);
    std::int32_t width = 0;
    if (const CssText* text = keyword(Property::Width))
      if (const auto points = html::css_length_to_points(*text)) width = *points;
    std::string_view align = "center";
    if (const CssText* text = keyword(Property::TextAlign))
      if (const auto jc = html::text_align_to_jc(*text)) align = *jc;
    // A rule with a width of its own carries o:hrpct as well.
    out_ += fmt::format(
        R"(<w:r><w:pict><v:rect id="_x0000_i1026" style="height:{};width:{}"{} o:hralign="{}" o:hrstd="t" o:hr="t" o:hrnoshade="t" fillcolor="#{}" stroked="f" /></w:pict></w:r>)",
        height, width, width == 0 ? "" : R"( o:hrpct="0")", align, color);
  }

  ConversionContext& context_;
  const DocumentLinks& links_;
  Output output_;
  std::string& out_ = output_.current();
  std::unordered_map<std::string_view, InlineStyle> inline_styles_;
  std::unordered_map<std::string, std::string> run_properties_;
  std::string key_;
};

FragmentWriter::FragmentWriter(ConversionContext& context, const DocumentLinks& links)
    : converter_(std::make_unique<Converter>(context, links)) {}
FragmentWriter::~FragmentWriter() = default;

std::optional<ElementFrame> FragmentWriter::enter(const NodeView& element, bool has_children,
                                                  const ElementFrame* parent) {
  return converter_->enter(element, has_children, parent);
}
void FragmentWriter::leave(const ElementFrame& frame) { converter_->leave(frame); }
void FragmentWriter::text(std::string_view text, ElementFrame* parent, const NodeView& node) {
  converter_->text(text, parent, node);
}
void FragmentWriter::other() { converter_->other(); }
std::string FragmentWriter::take() { return converter_->take(); }

namespace {

// The HTML tree with the values of the cascade, element by element.
class DocumentWalk final : public StyledWalk {
 public:
  explicit DocumentWalk(FragmentWriter& converter) : converter_(converter) {}

  bool enter(const HtmlNode& element, const StyleValues& values) override {
    const ElementFrame* parent = stack_.empty() ? nullptr : &stack_.back();
    auto frame = converter_.enter(html::NodeView::of(element, values), !element.children.empty(), parent);
    if (!frame) return false;
    stack_.push_back(std::move(*frame));
    return true;
  }

  void leave(const HtmlNode&) override {
    converter_.leave(stack_.back());
    stack_.pop_back();
  }

  void other(const HtmlNode& node) override {
    if (node.kind != HtmlNodeKind::Text) {
      converter_.other();
      return;
    }
    static const StyleValues kNoValues;
    converter_.text(node.text, stack_.empty() ? nullptr : &stack_.back(),
                    html::NodeView::of(node, kNoValues));
  }

 private:
  FragmentWriter& converter_;
  std::vector<ElementFrame> stack_;
};

}  // namespace

std::string html_document_to_ooxml(ConversionContext& context, HtmlDocument document,
                                   const StylesheetList& stylesheets,
                                   const DocumentLinks& links) {
  FragmentWriter converter(context, links);
  DocumentWalk walk(converter);
  walk_styled(document.root, stylesheets, walk);
  document = HtmlDocument();
  return converter.take();
}

}  // namespace tavrolin::html
