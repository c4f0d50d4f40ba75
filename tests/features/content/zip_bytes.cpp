/*
 * Builds ZIP archive bytes in memory for tests. `repeated` compresses a chunk once and copies that
 * compressed block many times, so large members cost little work; it tracks the member's CRC and
 * uncompressed size alongside. `archive` writes each local header with its data, then central
 * directory entries that point back at those locals by index, then the end record. Several entries
 * may name the same local, and an entry's `shift` moves its recorded offset away from the local's
 * real start.
 */
#include "zip_bytes.h"

#include <zlib.h>

#include <cstdlib>

namespace zip_bytes {

namespace {

void put(std::string& out, uint64_t value, int bytes) {
  // Writes the low `bytes` bytes of `value`, least significant first; e.g. 0x21 with 2 bytes gives
  // 0x21, 0x00.
  for (int i = 0; i < bytes; ++i) out.push_back(char(value >> (8 * i)));
}

// Raw DEFLATE of `bytes`, ended with `flush` (Z_FULL_FLUSH between pieces, Z_FINISH last).
std::string deflate_piece(z_stream& stream, std::string_view bytes, int flush) {
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = uInt(bytes.size());
  char buffer[1 << 16];
  // A completely filled buffer may leave output pending, so deflate is called again until some
  // room is left over.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    if (deflate(&stream, flush) == Z_STREAM_ERROR) std::abort();
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0);
  return out;
}

}  // namespace

Deflated repeated(std::string_view chunk, uint64_t repeats, std::string_view tail) {
  z_stream stream{};
  // Negative window bits give raw DEFLATE with no zlib header or trailer, as ZIP members store it.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  // The full flush ends the block on a byte boundary and drops earlier history, so copies of it
  // can be joined back to back and still decode.
  const std::string block = deflate_piece(stream, chunk, Z_FULL_FLUSH);
  const std::string end = deflate_piece(stream, tail, Z_FINISH);
  deflateEnd(&stream);

  Deflated out;
  out.data.reserve(block.size() * repeats + end.size());
  const uLong chunk_crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
  uLong crc = 0;
  for (uint64_t i = 0; i < repeats; ++i) {
    out.data += block;
    // Folds in the chunk's CRC once per repeat instead of hashing the whole expanded text.
    crc = crc32_combine(crc, chunk_crc, z_off_t(chunk.size()));
  }
  out.data += end;
  crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(tail.data()), uInt(tail.size())),
                      z_off_t(tail.size()));
  out.crc = uint32_t(crc);
  // Uncompressed length; e.g. a 4-byte chunk repeated 3 times with a 2-byte tail gives 14.
  out.size = chunk.size() * repeats + tail.size();
  return out;
}

std::string archive(const std::vector<Local>& locals, const std::vector<Entry>& entries) {
  std::string out;
  std::vector<uint64_t> offsets;
  for (const Local& local : locals) {
    offsets.push_back(out.size());
    put(out, 0x04034b50, 4);
    put(out, 20, 2);  // version needed
    put(out, 0, 2);   // flags
    put(out, 8, 2);   // deflated
    put(out, 0, 2);   // time
    put(out, 0x21, 2);  // 1980-01-01
    put(out, local.member.crc, 4);
    put(out, local.member.data.size(), 4);
    put(out, local.member.size, 4);
    put(out, local.name.size(), 2);
    put(out, 0, 2);
    out += local.name;
    out += local.member.data;
  }
  const uint64_t directory = out.size();
  for (const Entry& entry : entries) {
    const Local& local = locals[entry.local];
    put(out, 0x02014b50, 4);
    put(out, 20, 2);  // made by
    put(out, 20, 2);  // needed
    put(out, 0, 2);
    put(out, 8, 2);
    put(out, 0, 2);
    put(out, 0x21, 2);
    put(out, local.member.crc, 4);
    put(out, local.member.data.size(), 4);
    put(out, local.member.size, 4);
    put(out, entry.name.size(), 2);
    put(out, 0, 2);  // extra
    put(out, 0, 2);  // comment
    put(out, 0, 2);  // disk
    put(out, 0, 2);  // internal attributes
    put(out, 0, 4);  // external attributes
    // Offset of this entry's local header, moved by `shift`.
    put(out, offsets[entry.local] + entry.shift, 4);
    out += entry.name;
  }
  const uint64_t directory_size = out.size() - directory;
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, entries.size(), 2);
  put(out, entries.size(), 2);
  put(out, directory_size, 4);
  put(out, directory, 4);
  put(out, 0, 2);
  return out;
}

}  // namespace zip_bytes
