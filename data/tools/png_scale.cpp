// Build tool: the program's icon at one of the icon theme's sizes. Each output pixel is the
// average of the input area it covers (partly covered pixels by their covered part), in
// premultiplied alpha, so that transparent pixels lend no colour to the edges.
//
//   sw_png_scale IN.png SIZE OUT.png     (a square input; SIZE at most its side)
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Image {
  png_image info{};
  std::vector<png_byte> rgba;
};

bool read_png(const char* path, Image& image) {
  image.info.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image.info, path)) return false;
  image.info.format = PNG_FORMAT_RGBA;
  image.rgba.resize(PNG_IMAGE_SIZE(image.info));
  return png_image_finish_read(&image.info, nullptr, image.rgba.data(), 0, nullptr) != 0;
}

// How much of input pixel `i` (of `in` along one side) output pixel `o` (of `out`) covers, in
// units of 1/out of an input pixel: the overlap of [i*out, (i+1)*out) and [o*in, (o+1)*in).
long overlap(long i, long o, long in, long out) {
  const long start = std::max(i * out, o * in), end = std::min((i + 1) * out, (o + 1) * in);
  return end > start ? end - start : 0;
}

std::vector<png_byte> scaled(const Image& image, long out) {
  const long in = image.info.width;
  std::vector<png_byte> result(size_t(out * out * 4));
  for (long oy = 0; oy < out; ++oy) {
    for (long ox = 0; ox < out; ++ox) {
      double sum[4] = {0, 0, 0, 0};
      for (long iy = oy * in / out; iy < std::min(in, (oy + 1) * in / out + 1); ++iy) {
        const long wy = overlap(iy, oy, in, out);
        for (long ix = ox * in / out; wy > 0 && ix < std::min(in, (ox + 1) * in / out + 1); ++ix) {
          const double weight = double(wy) * double(overlap(ix, ox, in, out));
          const png_byte* p = &image.rgba[size_t((iy * in + ix) * 4)];
          const double alpha = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) sum[c] += weight * p[c] * alpha;
          sum[3] += weight * p[3];
        }
      }
      const double area = double(in) * double(in);  // (in/out input pixels * out)^2 units
      png_byte* q = &result[size_t((oy * out + ox) * 4)];
      const double alpha = sum[3] / area;
      q[3] = png_byte(alpha + 0.5);
      for (int c = 0; c < 3; ++c) q[c] = alpha > 0 ? png_byte(std::min(255.0, sum[c] / area * 255.0 / alpha + 0.5)) : 0;
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s IN.png SIZE OUT.png\n", argv[0]);
    return 2;
  }
  Image image;
  if (!read_png(argv[1], image)) {
    std::fprintf(stderr, "png: %s: %s\n", argv[1], image.info.message);
    return 1;
  }
  const long size = std::strtol(argv[2], nullptr, 10);
  if (image.info.width != image.info.height || size < 1 || size > long(image.info.width)) {
    std::fprintf(stderr, "png: %s is not a square of at least %s pixels\n", argv[1], argv[2]);
    return 1;
  }
  const std::vector<png_byte> pixels = scaled(image, size);
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = out.height = png_uint_32(size);
  out.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&out, argv[3], 0, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "png: cannot write %s: %s\n", argv[3], out.message);
    return 1;
  }
  return 0;
}
