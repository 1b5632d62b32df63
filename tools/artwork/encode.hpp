// Turns pictures into file bytes: PNG (libpng's simplified writer), lossy
// WebP (libwebp at a fixed quality) and the Windows icon container, and
// writes files. Every encoder is deterministic for a given library version.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image.hpp"

namespace artwork {

using Bytes = std::vector<std::uint8_t>;

// PNG with an alpha channel, 8 bits per channel. The error is libpng's message.
std::expected<Bytes, std::string> encode_png(const Image& image);

// Lossy WebP of the colour channels (alpha is dropped) at the given quality
// (0 to 100).
std::expected<Bytes, std::string> encode_webp(const Image& image, float quality);

struct IconImage {
  int size;   // width and height in pixels, 1 to 256
  Bytes png;  // the image, stored as a PNG entry
};

// An ICO file holding the images in the given order, each as a 32-bit PNG
// entry (the form Windows accepts for every size since Vista).
Bytes build_ico(std::span<const IconImage> images);

// Writes the bytes to the path, replacing the file. The error names the path.
std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes);

}  // namespace artwork
