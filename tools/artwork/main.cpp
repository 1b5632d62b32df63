// quellmar-artwork: draws every picture the installer carries and writes
// them where the page and the Windows resource take them from.
//
//   quellmar-artwork ASSETS_DIR ICONS_DIR
//
// ASSETS_DIR receives logo.png, backdrop.webp and side.webp (the page's
// ui/src/assets); ICONS_DIR receives icon-<N>.png for each icon size and
// quellmar.ico (the project's icons/). Nothing depends on the time or on
// unseeded randomness, so a run re-creates the committed files byte for byte.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "encode.hpp"
#include "grass_block.hpp"
#include "scene_render.hpp"

namespace {

constexpr std::array kIconSizes{16, 24, 32, 48, 64, 256};
constexpr float kWebpQuality = 82.0f;

std::expected<void, std::string> write_png(const artwork::Image& image,
                                           const std::filesystem::path& path) {
  auto png = artwork::encode_png(image);
  if (!png) return std::unexpected(path.string() + ": " + png.error());
  return artwork::write_file(path, *png);
}

std::expected<void, std::string> write_webp(const artwork::Image& image,
                                            const std::filesystem::path& path) {
  auto webp = artwork::encode_webp(image, kWebpQuality);
  if (!webp) return std::unexpected(path.string() + ": " + webp.error());
  return artwork::write_file(path, *webp);
}

std::expected<void, std::string> write_icons(const std::filesystem::path& dir) {
  std::vector<artwork::IconImage> entries;
  for (int size : kIconSizes) {
    auto png = artwork::encode_png(artwork::draw_grass_block(size));
    if (!png) return std::unexpected("icon " + std::to_string(size) + ": " + png.error());
    const auto path = dir / ("icon-" + std::to_string(size) + ".png");
    if (auto written = artwork::write_file(path, *png); !written) return written;
    entries.push_back({size, std::move(*png)});
  }
  return artwork::write_file(dir / "quellmar.ico", artwork::build_ico(entries));
}

std::expected<void, std::string> run(const std::filesystem::path& assets,
                                     const std::filesystem::path& icons) {
  if (auto r = write_png(artwork::draw_grass_block(256), assets / "logo.png"); !r) return r;
  if (auto r = write_icons(icons); !r) return r;
  if (auto r = write_webp(artwork::render_backdrop(), assets / "backdrop.webp"); !r) return r;
  return write_webp(artwork::render_side(), assets / "side.webp");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quellmar-artwork ASSETS_DIR ICONS_DIR\n");
    return 2;
  }
  if (auto done = run(argv[1], argv[2]); !done) {
    std::fprintf(stderr, "quellmar-artwork: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
