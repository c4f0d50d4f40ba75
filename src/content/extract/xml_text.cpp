/*
 * Strips the tags from XML text and decodes the five predefined entities; paragraph ends, breaks
 * and tabs become newlines. append_xml_text alternates between the text before each '<', which
 * goes through push_decoded, and the tag up to its '>', which is dropped.
 */
#include "content/extract/xml_text.h"

#include <array>
#include <utility>

namespace extract {

namespace {

constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{{
    {"&amp;", '&'},
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&quot;", '"'},
    {"&apos;", '\''},
}};

constexpr std::array<std::string_view, 5> kLineEndingTags{"</w:p", "</a:p", "<w:br", "<a:br", "<w:tab"};

bool ends_line(std::string_view tag) {
  for (std::string_view start : kLineEndingTags)
    if (tag.starts_with(start)) return true;
  return false;
}

}  // namespace

void push_decoded(std::string_view piece, std::string& out) {
  size_t at = piece.find('&');
  while (at != std::string_view::npos) {
    out.append(piece.substr(0, at));
    piece.remove_prefix(at);
    // An '&' that starts none of the five entities stays as one byte, so "&#65;" comes out
    // unchanged.
    size_t used = 1;
    char decoded = '&';
    for (const auto& [entity, character] : kEntities) {
      if (piece.starts_with(entity)) {
        used = entity.size();
        decoded = character;
        break;
      }
    }
    out.push_back(decoded);
    piece.remove_prefix(used);
    at = piece.find('&');
  }
  out.append(piece);
}

void append_xml_text(std::string_view xml, std::string& out) {
  for (;;) {
    const size_t open = xml.find('<');
    if (open == std::string_view::npos) {
      push_decoded(xml, out);
      return;
    }
    push_decoded(xml.substr(0, open), out);
    const size_t close = xml.find('>', open);
    // A '<' with no '>' after it makes the rest of the text one tag, which is dropped.
    const size_t tag_end = close == std::string_view::npos ? xml.size() : close + 1;
    if (ends_line(xml.substr(open, tag_end - open))) out.push_back('\n');
    xml.remove_prefix(tag_end);
  }
}

}  // namespace extract
