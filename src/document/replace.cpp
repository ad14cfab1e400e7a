// Replace items of a data file's template section (texts, checkboxes, lists, tables)
// and the removal of placeholders that are left over.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "document/document.hpp"
#include "document/fill.hpp"
#include "document/values.hpp"
#include "package/package.hpp"

namespace tavrolin::document {
namespace {

using package::add_content;
using package::get_content;
using package::get_content_by_content_type;
using package::part_kinds;

// The placeholder of a name as a part's text holds it.
std::string placeholder_text(std::string_view name) {
  std::string text(kPlaceholderStart);
  text += name;
  text += kPlaceholderEnd;
  return text;
}

std::string placeholder_text(const base::json::Value& name) {
  return placeholder_text(json_value_to_xml_text(name));
}

// All six kinds, or only the one that content_type names. Plain ASCII lower-casing is
// enough: the only other character that lower-cases into ASCII is the Kelvin sign, and
// no kind name holds a "k".
std::vector<std::string> selected_kinds(const base::json::Value& options) {
  const std::string wanted =
      base::text::ascii_lower(json_value_to_xml_text(options["content_type"]));
  std::vector<std::string> kinds = part_kinds();
  if (std::find(kinds.begin(), kinds.end(), wanted) != kinds.end()) return {wanted};
  return kinds;
}

// An optional "+", then ASCII digits only, at most 2^64 - 1; anything else ends the run.
std::uint64_t parse_max_replacements(const base::json::Value& value) {
  const std::string text = json_value_to_xml_text(value);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t n = 0;
  bool valid = !digits.empty();
  for (char c : digits) {
    const unsigned d = static_cast<unsigned char>(c) - '0';
    if (d > 9 || n > (UINT64_MAX - d) / 10) {
      valid = false;
      break;
    }
    n = n * 10 + d;
  }
  if (!valid) {
    const std::string shown = base::json::message_form(value);
    LOG_ERROR(base::log::kDocx, "Invalid max_replacements {}", base::log::escape_controls(shown));
    base::fatal("Invalid max_replacements " + shown);
  }
  return n;
}

// The limit of the fill-in operations: 0 (no limit) when it is not given.
std::uint64_t read_limit(const base::json::Value& options) {
  const base::json::Value& max = options["max_replacements"];
  return max.is_null() ? 0 : parse_max_replacements(max);
}

// The values of one replace item as a part can hold them, each made when it is first
// written, so that only values that reach a part are reported (by their place in the
// data file: `member` names the items' array, `index` the item).
class ItemValues {
 public:
  ItemValues(const base::json::Value& item, std::string_view member, std::size_t index)
      : values_(item["values"]), member_(member), index_(index) {}

  const base::json::Value& operator[](std::size_t k) {
    if (k >= made_.size()) made_.resize(k + 1);
    if (made_[k] == nullptr) {
      const base::json::Value& value = values_[k];
      made_[k] = holds_xml_disallowed(value)
                     ? &writable_.of(value, fmt::format("template.{}[{}].values[{}]", member_,
                                                        index_, k),
                                     base::log::kDocx)
                     : &value;
    }
    return *made_[k];
  }

 private:
  const base::json::Value& values_;
  std::string_view member_;
  std::size_t index_;
  std::vector<const base::json::Value*> made_;
  XmlWritableValues writable_;
};

// The walk every driver shares: items, then the selected kinds in their order, then the
// parts of each kind that exist. `part_step` gets the item, its values and a working
// copy of the part's bytes.
template <class PartStep>
void for_each_item_part(Docx& doc, const base::json::Value& items, std::string_view member,
                        PartStep part_step) {
  for (std::size_t index = 0; index < items.elements().size(); ++index) {
    const base::json::Value& item = items.elements()[index];
    ItemValues values(item, member, index);
    for (const std::string& kind : selected_kinds(item["options"])) {
      for (const std::string& name : get_content_by_content_type(doc.files, kind)) {
        const std::string* part = get_content(doc.files, name);
        if (part == nullptr) continue;
        part_step(item, values, kind, name, std::string(*part));
      }
    }
  }
}

// Stores the working text; the last store of a part may hand the text over.
void store(Docx& doc, const std::string& name, std::string& working, bool last) {
  if (last)
    add_content(doc.files, name, std::move(working));
  else
    add_content(doc.files, name, working);
}

// A quote in a part's text stands as itself where Word or LibreOffice wrote it, and as
// "&quot;" or "&apos;" where an edit of ours serialised the part (or in an attribute
// value). Placeholder names are compared with both quotes written as themselves, so a
// name given as a"b finds ${a"b} as well as ${a&quot;b}.
constexpr std::string_view kQuoteEntities[] = {"&quot;", "&apos;"};
constexpr char kQuotes[] = {'"', '\''};

std::string quotes_as_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
    for (std::size_t q = 0; q < 2; ++q) {
      if (text.substr(amp).starts_with(kQuoteEntities[q])) {
        out.append(text, from, amp - from);
        out += kQuotes[q];
        from = amp + kQuoteEntities[q].size();
        break;
      }
    }
  }
  out.append(text, from);
  return out;
}

// Length of the text at `at` that matches `pattern` (quotes written as themselves), a
// quote matching itself or its entity; npos when it does not match.
std::size_t match_length(std::string_view text, std::size_t at, std::string_view pattern) {
  const std::size_t start = at;
  for (const char c : pattern) {
    if (at < text.size() && text[at] == c) {
      ++at;
      continue;
    }
    const std::size_t q = c == '"' ? 0 : c == '\'' ? 1 : 2;
    if (q == 2 || !text.substr(at).starts_with(kQuoteEntities[q])) return std::string_view::npos;
    at += kQuoteEntities[q].size();
  }
  return at - start;
}

// Replaces the first `limit` occurrences of `pattern` (every one when there is no
// limit), left to right, without rescanning inserted text; quotes match as above.
void replace_in_place(std::string& text, std::string_view pattern, std::string_view value,
                      std::optional<std::uint64_t> limit) {
  const std::string wanted = quotes_as_characters(pattern);
  // Candidates start with what stands before the first quote, which matches only itself.
  const std::string_view lead = std::string_view(wanted).substr(0, wanted.find_first_of("\"'"));
  const auto find = [&](std::size_t from) -> std::pair<std::size_t, std::size_t> {
    for (std::size_t at = text.find(lead, from); at != std::string::npos; at = text.find(lead, at + 1))
      if (const std::size_t length = match_length(text, at, wanted); length != std::string_view::npos)
        return {at, length};
    return {std::string::npos, 0};
  };
  auto [hit, length] = find(0);
  if (hit == std::string::npos || limit == 0) return;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  std::uint64_t count = 0;
  while (hit != std::string::npos && (!limit || count < *limit)) {
    out.append(text, from, hit - from);
    out += value;
    from = hit + length;
    ++count;
    std::tie(hit, length) = find(from);
  }
  out.append(text, from);
  text = std::move(out);
}

// The text of one part while placeholders are replaced in it, step after step.
//
// Scanning the whole part for every placeholder costs the part's size per step, which is
// far too slow for thousands of placeholders in a large part. So the "${name}" spans of
// the text are indexed once by name, and a step replaces the first entries of its name's
// list. That gives the same text as a scan as long as every "${" of the current text
// starts one of the indexed, not yet replaced spans. A step that could break this (a
// name holding "}", a value that brings a "${" of its own or forms one with its
// neighbours) flattens the text, and the remaining steps scan it as plain text.
class WorkingText {
 public:
  explicit WorkingText(std::string text) : base_(std::move(text)) {
    indexed_ = build_index();
    if (!indexed_) {
      index_.clear();
      keys_.clear();
      spans_.clear();
      flat_ = std::move(base_);
    }
  }

  void replace(std::string_view placeholder, std::string value,
               std::optional<std::uint64_t> limit) {
    if (indexed_) {
      std::string_view name = placeholder.substr(
          kPlaceholderStart.size(),
          placeholder.size() - kPlaceholderStart.size() - kPlaceholderEnd.size());
      if (name.find(kPlaceholderEnd) == std::string_view::npos) {
        std::string converted;
        if (name.find('&') != std::string_view::npos) name = converted = quotes_as_characters(name);
        replace_indexed(name, std::move(value), limit);
        return;
      }
      flatten();
    }
    replace_in_place(flat_, placeholder, value, limit);
  }

  WorkingText(const WorkingText&) = delete;
  WorkingText& operator=(const WorkingText&) = delete;

  std::string take() {
    flatten();
    return std::move(flat_);
  }

 private:
  static constexpr std::size_t kOriginal = SIZE_MAX;
  // A value makes a start of its own with the characters around it: the two of the start.
  static_assert(kPlaceholderStart.size() == 2 && kPlaceholderEnd.size() == 1);
  static constexpr char kStartFirst = kPlaceholderStart[0];
  static constexpr char kStartSecond = kPlaceholderStart[1];

  // A "${name}" span of base_; value is an index into values_ once it is replaced.
  struct Span {
    std::size_t begin;
    std::size_t end;
    std::size_t value = kOriginal;
  };
  struct Queue {
    std::vector<std::size_t> spans;  // not yet replaced, from `head` on, in text order
    std::size_t head = 0;
  };

  // False when the text has a "${" inside another span: such texts are scanned plainly.
  bool build_index() {
    std::size_t at = base_.find(kPlaceholderStart);
    while (at != std::string::npos) {
      const std::size_t name_at = at + kPlaceholderStart.size();
      const std::size_t close = base_.find(kPlaceholderEnd, name_at);
      if (close == std::string::npos) break;  // no span starts from here on
      const std::size_t next = base_.find(kPlaceholderStart, name_at);
      if (next < close) return false;
      const std::string_view name(base_.data() + name_at, close - name_at);
      index_[key_of(name)].spans.push_back(spans_.size());
      spans_.push_back(Span{at, close + kPlaceholderEnd.size()});
      at = next;
    }
    return true;
  }

  // The index key of a name: the name itself unless it holds a quote entity, then the
  // name with its quotes written as characters (kept alive in keys_).
  std::string_view key_of(std::string_view name) {
    if (name.find('&') == std::string_view::npos) return name;
    std::string key = quotes_as_characters(name);
    if (key.size() == name.size()) return name;
    return keys_.emplace_back(std::move(key));
  }

  void replace_indexed(std::string_view name, std::string value,
                       std::optional<std::uint64_t> limit) {
    auto found = index_.find(name);
    if (found == index_.end()) return;
    Queue& queue = found->second;
    std::size_t count = queue.spans.size() - queue.head;
    if (limit && *limit < count) count = static_cast<std::size_t>(*limit);
    if (count == 0) return;
    const std::size_t value_index = values_.size();
    values_.push_back(std::move(value));
    const std::span<const std::size_t> taken(queue.spans.data() + queue.head, count);
    queue.head += count;
    for (std::size_t s : taken) spans_[s].value = value_index;
    for (std::size_t s : taken)
      if (forms_new_start(s)) {
        flatten();
        return;
      }
  }

  // Whether the value now standing in span s makes a "${" that the index does not know.
  bool forms_new_start(std::size_t s) const {
    const std::string& value = values_[spans_[s].value];
    if (value.find(kPlaceholderStart) != std::string::npos) return true;
    const std::optional<char> before = char_before(s);
    const std::optional<char> after = char_after(s);
    if (value.empty()) return before == kStartFirst && after == kStartSecond;
    return (before == kStartFirst && value.front() == kStartSecond) ||
           (value.back() == kStartFirst && after == kStartSecond);
  }

  // The neighbours of a span in the current text, looking past empty values. A long run of
  // empty values gives up (nullopt is not enough there), which flattens: safe either way.
  static constexpr int kMaxLookaround = 64;

  std::optional<char> char_before(std::size_t s) const {
    for (int steps = 0; steps < kMaxLookaround; ++steps) {
      const std::size_t literal_begin = s == 0 ? 0 : spans_[s - 1].end;
      if (spans_[s].begin > literal_begin) return base_[spans_[s].begin - 1];
      if (s == 0) return std::nullopt;
      --s;
      if (const std::optional<char> last = last_char(s)) return last;
    }
    return kStartFirst;
  }

  std::optional<char> char_after(std::size_t s) const {
    for (int steps = 0; steps < kMaxLookaround; ++steps) {
      const std::size_t literal_end = s + 1 < spans_.size() ? spans_[s + 1].begin : base_.size();
      if (literal_end > spans_[s].end) return base_[spans_[s].end];
      if (s + 1 >= spans_.size()) return std::nullopt;
      ++s;
      if (const std::optional<char> first = first_char(s)) return first;
    }
    return kStartSecond;
  }

  std::optional<char> last_char(std::size_t s) const {
    if (spans_[s].value == kOriginal) return kPlaceholderEnd.back();
    const std::string& v = values_[spans_[s].value];
    return v.empty() ? std::nullopt : std::optional<char>(v.back());
  }

  std::optional<char> first_char(std::size_t s) const {
    if (spans_[s].value == kOriginal) return kStartFirst;
    const std::string& v = values_[spans_[s].value];
    return v.empty() ? std::nullopt : std::optional<char>(v.front());
  }

  void flatten() {
    if (!indexed_) return;
    std::size_t size = base_.size();
    for (const Span& span : spans_)
      if (span.value != kOriginal) size = size - (span.end - span.begin) + values_[span.value].size();
    flat_.clear();
    flat_.reserve(size);
    std::size_t from = 0;
    for (const Span& span : spans_) {
      if (span.value == kOriginal) continue;
      flat_.append(base_, from, span.begin - from);
      flat_ += values_[span.value];
      from = span.end;
    }
    flat_.append(base_, from);
    indexed_ = false;
    index_.clear();
    keys_.clear();
    spans_.clear();
    values_.clear();
    base_.clear();
    base_.shrink_to_fit();
  }

  bool indexed_ = false;
  std::string base_;   // the part as read, while indexed
  std::string flat_;   // the current text once flattened
  std::vector<Span> spans_;
  std::vector<std::string> values_;
  std::unordered_map<std::string_view, Queue> index_;
  std::deque<std::string> keys_;
};

}  // namespace

void replace_checkboxes(Docx& doc, const base::json::Value& items) {
  // A checkbox's value only ticks it or not: nothing of it is written.
  for_each_item_part(doc, items, "replace_checkboxes",
                     [&](const base::json::Value& item, ItemValues&, const std::string&,
                         const std::string& name, std::string working) {
    const std::span<const base::json::Value> names = item["placeholders"].elements();
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::uint64_t limit = read_limit(item["options"]);
      // After the first step the text is the operation's own: valid, and serialised.
      const std::string_view text = k == 0 ? package::require_utf8(working) : working;
      working = replace_content_by_query_checkbox(text, placeholder_text(names[k]),
                                                       item["values"][k], limit, k > 0);
      store(doc, name, working, k + 1 == names.size());
    }
  });
}

void replace_lists(Docx& doc, const base::json::Value& items) {
  for_each_item_part(doc, items, "replace_lists",
                     [&](const base::json::Value& item, ItemValues& values, const std::string&,
                         const std::string& name, std::string working) {
    const std::span<const base::json::Value> names = item["placeholders"].elements();
    bool serialised = false;  // the text is what an earlier step gave
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::uint64_t limit = read_limit(item["options"]);
      const std::string_view text = serialised ? working : package::require_utf8(working);
      std::optional<std::string> result = replace_content_by_query_list(
          text, "//w:p", placeholder_text(names[k]), values[k], limit, serialised);
      if (!result) continue;
      working = std::move(*result);
      serialised = true;
      store(doc, name, working, k + 1 == names.size());
    }
  });
}

void replace_tables(Docx& doc, const base::json::Value& items) {
  for_each_item_part(doc, items, "replace_tables",
                     [&](const base::json::Value& item, ItemValues& values, const std::string&,
                         const std::string& name, std::string working) {
    const std::span<const base::json::Value> groups = item["placeholders"].elements();
    bool serialised = false;  // the text is what an earlier step gave
    for (std::size_t k = 0; k < groups.size(); ++k) {
      std::vector<std::string> group;
      for (const base::json::Value& entry : groups[k].elements())
        group.push_back(placeholder_text(entry));
      const std::uint64_t limit = read_limit(item["options"]);
      const std::string_view text = serialised ? working : package::require_utf8(working);
      std::optional<std::string> result = replace_content_by_query_table(
          text, "//w:tbl/w:tr", group, values[k], limit);
      if (!result) continue;
      working = std::move(*result);
      serialised = true;
      store(doc, name, working, k + 1 == groups.size());
    }
  });
}

void replace_texts(Docx& doc, const base::json::Value& items) {
  for_each_item_part(doc, items, "replace_texts",
                     [&](const base::json::Value& item, ItemValues& values, const std::string& kind,
                         const std::string& name, std::string working) {
    const std::span<const base::json::Value> names = item["placeholders"].elements();
    if (names.empty()) {
      add_content(doc.files, name, std::move(working));
      return;
    }
    // Every step keeps the text valid UTF-8, so checking it at the first one suffices.
    package::require_utf8(working);
    WorkingText text(std::move(working));
    const base::json::Value& max = item["options"]["max_replacements"];
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string name_text = json_value_to_xml_text(names[k]);
      const std::string placeholder = placeholder_text(name_text);
      std::string value = json_value_to_xml_text(values[k]);
      std::optional<std::uint64_t> limit;
      if (max.present()) limit = parse_max_replacements(max);
      LOG_DEBUG(base::log::kDocx, "Replace text placeholder: {} : {} : {}", kind, base::log::escape_controls(name_text),
                base::log::escape_controls(value));
      text.replace(placeholder, std::move(value), limit);
    }
    add_content(doc.files, name, text.take());
  });
}

void remove_placeholders(Docx& doc, const NameLists& vars) {
  std::size_t rounds = 0;
  for (const auto& entry : vars) rounds += entry.second.size();
  // Every name visits every part, so with many names the parts are kept here, indexed,
  // and the store gets its own bytes back at each visit until the last name stores the
  // final texts. Nothing reads a content part from the store in between, except the
  // content types part, should it be listed as a content part: it is stored as it is.
  std::map<std::string, WorkingText, std::less<>> texts;
  std::size_t round = 0;
  for (const auto& [kind_key, names] : vars) {
    for (const std::string& name : names) {
      const bool last_round = ++round == rounds;
      const std::string placeholder = placeholder_text(name);
      for (const std::string& kind : part_kinds()) {
        for (const std::string& part_name : get_content_by_content_type(doc.files, kind)) {
          const std::string* part = get_content(doc.files, part_name);
          if (part == nullptr) continue;
          auto text = texts.find(part_name);
          if (text == texts.end()) {
            package::require_utf8(*part);
            text = texts.try_emplace(part_name, *part).first;
          }
          text->second.replace(placeholder, "", std::nullopt);
          LOG_DEBUG(base::log::kDocx, "Remove placeholder: {} : {}", kind, base::log::escape_controls(name));
          if (last_round || part_name == package::kContentTypesPart) {
            add_content(doc.files, part_name, text->second.take());
            texts.erase(text);  // the store holds the current text again
          } else {
            add_content(doc.files, part_name, doc.files.find(part_name)->second.take());
          }
        }
      }
    }
  }
  // Parts that the last name no longer reached (the content types part listed as a
  // content part and edited) get the text their last visit left.
  for (auto& [part_name, text] : texts) doc.files.find(part_name)->second = text.take();
}

}  // namespace tavrolin::document
