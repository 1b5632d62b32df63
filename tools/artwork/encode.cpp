// Encoders and the ICO writer. Depends on libpng (simplified write API) and
// libwebp (the simple lossy encoder, whose default method is fixed).
#include "encode.hpp"

#include <png.h>
#include <webp/encode.h>

#include <fstream>

namespace artwork {

std::expected<Bytes, std::string> encode_png(const Image& image) {
  const Bytes rgba = image.rgba8();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = PNG_FORMAT_RGBA;

  // With a null buffer, libpng only works out the encoded length and stores it in size, so the
  // picture is encoded twice: once to measure, once to write. The row stride of 0 tells it the
  // rows are tightly packed.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    return std::unexpected(std::string(png.message));
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    return std::unexpected(std::string(png.message));
  }
  // The second call sets size to the bytes it really wrote, so anything beyond them is cut off.
  out.resize(size);
  return out;
}

std::expected<Bytes, std::string> encode_webp(const Image& image, float quality) {
  const Bytes rgb = image.rgb8();
  std::uint8_t* output = nullptr;
  const std::size_t size =
      WebPEncodeRGB(rgb.data(), image.width(), image.height(), image.width() * 3, quality, &output);
  if (size == 0 || output == nullptr) return std::unexpected(std::string("WebP encoding failed"));
  Bytes out(output, output + size);
  // libwebp allocated this buffer, so its own function must release it, and only after the copy
  // above.
  WebPFree(output);
  return out;
}

namespace {

void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

// Least significant byte first, as ICO requires: 1000 (0x3E8) becomes E8 03 00 00. Bits above the
// 32nd are dropped.
void put32(Bytes& out, std::size_t v) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xff));
  }
}

}  // namespace

Bytes build_ico(std::span<const IconImage> images) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kEntry = 16;
  Bytes out;
  put16(out, 0);  // reserved
  put16(out, 1);  // type: icon
  put16(out, static_cast<unsigned>(images.size()));

  // Offsets count from the start of the file, and the first image follows the whole directory.
  // With two images it begins at 6 + 2 * 16 = 38; if it takes 1000 bytes, the second begins at
  // 1038.
  std::size_t offset = kHeader + kEntry * images.size();
  for (const IconImage& icon : images) {
    // A width or height of 256 is stored as 0.
    const auto side = static_cast<std::uint8_t>(icon.size >= 256 ? 0 : icon.size);
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    put16(out, 1);     // colour planes
    put16(out, 32);    // bits per pixel
    put32(out, icon.png.size());
    put32(out, offset);
    offset += icon.png.size();
  }
  // The data must follow in directory order without padding, or the offsets written above point to
  // the wrong bytes.
  for (const IconImage& icon : images) out.insert(out.end(), icon.png.begin(), icon.png.end());
  return out;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes and can itself fail, so the single check comes afterwards and
  // also catches a failed open or write.
  file.close();
  if (!file) return std::unexpected("cannot write " + path.string());
  return {};
}

}  // namespace artwork
