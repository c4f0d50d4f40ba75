#include "features/content/extract/xml_text.h"

#include <algorithm>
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

constexpr size_t kLongestLineTag = 6;  // "<w:tab"
constexpr size_t kLongestEntity = 6;   // "&quot;", "&apos;"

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

void XmlTextStream::feed(std::string_view xml) {
  while (!xml.empty()) {
    if (in_tag_) {
      const size_t close = xml.find('>');
      const size_t taken = close == std::string_view::npos ? xml.size() : close + 1;
      tag_start_.append(xml.substr(0, std::min(taken, kLongestLineTag - std::min(kLongestLineTag, tag_start_.size()))));
      xml.remove_prefix(taken);
      if (close != std::string_view::npos) end_tag();
      continue;
    }
    const size_t open = xml.find('<');
    if (open == std::string_view::npos) {
      feed_text(xml);
      return;
    }
    feed_text(xml.substr(0, open));
    push_decoded(std::exchange(held_, {}), out_);  // a tag ends the text: no entity runs on
    in_tag_ = true;
    xml.remove_prefix(open);
  }
}

void XmlTextStream::finish() {
  push_decoded(std::exchange(held_, {}), out_);
  if (in_tag_) end_tag();
}

// Text between tags. A "&" close enough to the end that an entity from it could run into the
// next piece is held back with what follows it; only the last "&" can start such an entity,
// since no entity holds a second one.
void XmlTextStream::feed_text(std::string_view text) {
  std::string joined;
  if (!held_.empty()) {
    joined = std::exchange(held_, {});
    joined.append(text);
    text = joined;
  }
  const size_t amp = text.rfind('&');
  const size_t cut = amp != std::string_view::npos && text.size() - amp < kLongestEntity ? amp : text.size();
  push_decoded(text.substr(0, cut), out_);
  held_.assign(text.substr(cut));
}

void XmlTextStream::end_tag() {
  if (ends_line(tag_start_)) out_.push_back('\n');
  tag_start_.clear();
  in_tag_ = false;
}

void append_xml_text(std::string_view xml, std::string& out) {
  XmlTextStream stream(out);
  stream.feed(xml);
  stream.finish();
}

}  // namespace extract
