// Files compiled into the program: the two pages and the default window icon.
//
// The build compresses each file with brotli (tools/embed_blobs.cpp) into a generated source
// that defines the two lists below; nothing is read from disk at run time. A blob records its
// decompressed size so that decoding is one call into a buffer of the right size, and a blob
// that does not decode to exactly that size counts as damaged.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace config {

struct EmbeddedBlob {
  std::string_view key;
  const unsigned char* data;  // brotli stream (RFC 7932)
  std::size_t size;           // bytes of the stream
  std::size_t raw_size;       // bytes after decompression
};

// Generated: the pages, under "/index.html" and "/spotlight.html".
std::span<const EmbeddedBlob> embedded_pages();

// Generated: the default window icon as raw RGBA rows, under "icon.rgba".
std::span<const EmbeddedBlob> embedded_window_icon();

// The blob's decompressed bytes. Throws std::runtime_error when the stream is damaged.
std::string decompress(const EmbeddedBlob& blob);

}  // namespace config
