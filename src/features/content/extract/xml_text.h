// The visible text of one Office XML member: everything between tags, with the five predefined
// entities decoded and a line feed where a tag ends a line.
//
// This is deliberately not an XML parser. A tag runs from "<" up to and including the next ">"
// (or to the end of the text), whatever it holds, so tag names and attribute values never reach
// the text, while the rest of a comment or CDATA section that holds ">" does. Whether a tag ends
// a line is decided by its beginning alone: paragraph ends ("</w:p", "</a:p"), breaks ("<w:br",
// "<a:br") and Word tabs ("<w:tab"), and so every longer tag with the same beginning too.
// Entities are decoded once and only the five of XML itself; numeric references and a lone "&"
// stay as they are.
//
// XmlTextStream strips a member as it is inflated, piece by piece, so that no member is ever
// held whole: between pieces it keeps only whether a tag is open, that tag's first bytes (enough
// to tell whether it ends a line) and a "&" at the end of a piece with the few bytes after it
// (an entity that the next piece may finish). Its text is the same wherever the pieces are cut.
#pragma once

#include <string>
#include <string_view>

namespace extract {

// Appends piece to out with "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" decoded.
void push_decoded(std::string_view piece, std::string& out);

// Appends the text of a member's XML to out, given in pieces.
class XmlTextStream {
 public:
  explicit XmlTextStream(std::string& out) : out_(out) {}
  void feed(std::string_view xml);
  // The most text that feeding `bytes` of XML can add: the bytes between tags come out decoded
  // (never longer), each line-ending tag as one line feed, and what was held back from the last
  // piece with them.
  size_t most_added_by(size_t bytes) const { return bytes + held_.size(); }
  // The member ended (a tag still open ends with it).
  void finish();

 private:
  void feed_text(std::string_view text);
  void end_tag();

  std::string& out_;
  bool in_tag_ = false;
  std::string tag_start_;  // the open tag's first bytes, up to the longest line-ending beginning
  std::string held_;       // a "&" near the end of the last piece and what follows it
};

// Appends the text of a member's XML to out.
void append_xml_text(std::string_view xml, std::string& out);

}  // namespace extract
