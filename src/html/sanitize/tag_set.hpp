// Sets of the tags gumbo knows, as tables the sanitiser's steps look tags up in.
#pragma once

#include <gumbo.h>

#include <array>
#include <initializer_list>

namespace tavrolin::html {

using TagSet = std::array<bool, GUMBO_TAG_LAST + 1>;

constexpr TagSet tag_set(std::initializer_list<GumboTag> tags) {
  TagSet set{};
  for (GumboTag t : tags) set[t] = true;
  return set;
}

}  // namespace tavrolin::html
