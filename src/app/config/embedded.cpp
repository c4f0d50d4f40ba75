/*
 * Decodes one embedded brotli blob into a string sized in advance to its recorded decompressed
 * length.
 */
#include "app/config/embedded.h"

#include <brotli/decode.h>

#include <stdexcept>

namespace config {

std::string decompress(const EmbeddedBlob& blob) {
  std::string out(blob.raw_size, '\0');
  size_t out_size = out.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      blob.size, blob.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // A short output counts as damage too, not only a decoder error.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != blob.raw_size) {
    throw std::runtime_error("embedded file " + std::string(blob.key) + " is damaged");
  }
  return out;
}

}  // namespace config
