// SipHash-1-3 with a zero key, and FNV-1a-64.
//
// SipHash-1-3 (one compression round per 8-byte word, three finalisation rounds, 64-bit
// output) keyed with 128 zero bits gives content hashes and cache-file names that are the same
// on every machine and in every run. Feeding the bytes in pieces of any size gives the same value
// as feeding them at once: the hasher buffers the tail of each piece.
//
// FNV-1a-64 groups names in the duplicate finder; it is cheap and only needs to spread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

class SipHasher13 {
 public:
  void write(std::string_view bytes);
  uint64_t finish() const;

 private:
  void compress(uint64_t word);
  void absorb(const char* p, size_t words);  // compress of each whole word at p

  uint64_t v0_ = 0x736f6d6570736575ULL;
  uint64_t v1_ = 0x646f72616e646f6dULL;
  uint64_t v2_ = 0x6c7967656e657261ULL;
  uint64_t v3_ = 0x7465646279746573ULL;
  uint64_t tail_ = 0;      // pending bytes, little-endian, fewer than 8
  unsigned tail_len_ = 0;
  uint64_t length_ = 0;    // total bytes written; its low byte enters the final block
};

uint64_t siphash13(std::string_view bytes);

// 16 lower-case hexadecimal digits, zero-padded.
std::string hex16(uint64_t value);

constexpr uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace text
