// quellmar-embed-assets: the build tool that turns a folder of files into a
// C++ source holding them as static data, for the program to serve without
// any file on disk.
//
//   quellmar-embed-assets page  OUT.cpp FUNCTION HEADER DIR PAGE
//   quellmar-embed-assets icons OUT.cpp FUNCTION HEADER DIR
//
// `page`: every file under DIR, Brotli-compressed (quality 11), keyed by its
// absolute path ("/assets/x.js"), with its content type, plus the
// 'sha256-…' hash source of the page script (the script PAGE loads). PAGE is
// the window's page (`content` in config/window.json): a page build without
// it fails the build, since the window would have nothing to show.
// FUNCTION returns a shell::AssetSet. `icons`: the icon-*.png files of DIR,
// uncompressed; FUNCTION returns a std::span<const shell::Asset>. HEADER
// declares FUNCTION. OUT is rewritten only when its text changes, so an
// unchanged page does not rebuild the program. Depends on libbrotlienc and
// libsodium (SHA-256, Base64).
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // absolute path in the set
  std::string content_type;
  std::string bytes;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string content_type(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto found = types.find(path.extension().string());
  return found != types.end() ? found->second : "application/octet-stream";
}

bool compress(const std::string& in, std::string& out) {
  out.resize(BrotliEncoderMaxCompressedSize(in.size()) + 64);
  std::size_t size = out.size();
  const bool ok =
      BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            in.size(), reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) != 0;
  out.resize(size);
  return ok;
}

std::string hash_source(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

// The key of the script that the page `page` loads, or the only .js file.
std::string page_script(const std::vector<File>& files, const std::string& page) {
  const auto index = std::ranges::find(files, page, &File::key);
  if (index != files.end()) {
    static const std::regex script(R"re(<script[^>]*\ssrc="([^"]+\.js)")re");
    std::smatch match;
    if (std::regex_search(index->bytes, match, script)) {
      std::string src = match[1];
      if (src.starts_with("./")) src.erase(0, 1);
      if (!src.starts_with('/')) src.insert(0, "/");
      return src;
    }
  }
  std::vector<std::string> scripts;
  for (const auto& file : files) {
    if (file.key.ends_with(".js")) scripts.push_back(file.key);
  }
  return scripts.size() == 1 ? scripts.front() : std::string();
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void write_bytes(std::ostringstream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  // An empty file still needs one element; its span has length zero.
  if (bytes.empty()) out << "0";
  out << "\n};\n";
}

// Every file of DIR (for icons: only icon-*.png), keyed and sorted by its
// absolute path in the set, so the output never depends on the order in
// which the file system lists them.
std::expected<std::vector<File>, std::string> collect_files(const fs::path& dir, bool page) {
  std::vector<File> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const fs::path relative = fs::relative(it->path(), dir);
    const std::string name = relative.filename().string();
    if (!page && !(name.starts_with("icon-") && name.ends_with(".png"))) continue;
    files.push_back(
        {"/" + relative.generic_string(), content_type(relative), read_file(it->path())});
  }
  if (error) return std::unexpected("cannot read " + dir.string() + ": " + error.message());
  std::ranges::sort(files, {}, &File::key);
  return files;
}

struct Generated {
  std::string text;
  std::uint64_t original = 0;
  std::uint64_t stored = 0;
};

// The C++ source holding `files`: one byte array each (Brotli-compressed for
// the page), the table of assets and FUNCTION returning them.
std::expected<Generated, std::string> generate(const std::vector<File>& files, bool page,
                                               const std::string& function,
                                               const std::string& header,
                                               const std::string& script_hash) {
  Generated generated;
  std::ostringstream out;
  out << "// Generated by quellmar-embed-assets: do not edit.\n#include \"" << header
      << "\"\n\nnamespace {\n\n";
  std::vector<std::size_t> stored_sizes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string data = files[i].bytes;
    if (page && !compress(files[i].bytes, data)) {
      return std::unexpected("cannot compress " + files[i].key);
    }
    generated.original += files[i].bytes.size();
    generated.stored += data.size();
    stored_sizes.push_back(data.size());
    write_bytes(out, "file_" + std::to_string(i), data);
  }
  if (!files.empty()) out << "\nconst quellmar::shell::Asset files[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {\"" << escaped(files[i].key) << "\", \"" << files[i].content_type << "\", {file_"
        << i << ", " << stored_sizes[i] << "}, " << files[i].bytes.size() << ", "
        << (page ? "true" : "false") << "},\n";
  }
  if (!files.empty()) out << "};\n";
  out << "\n}  // namespace\n\n";
  if (page) {
    out << "quellmar::shell::AssetSet " << function << "() {\n  return {files, \"" << script_hash
        << "\"};\n}\n";
  } else {
    out << "std::span<const quellmar::shell::Asset> " << function << "() {\n  return "
        << (files.empty() ? "{}" : "files") << ";\n}\n";
  }
  generated.text = out.str();
  return generated;
}

// Rewrites `path` only when its text changes, so an unchanged page does not
// rebuild the program.
bool write_if_changed(const fs::path& path, const std::string& text) {
  if (read_file(path) == text) return true;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file.flush());
}

}  // namespace

int main(int argc, char** argv) {
  const bool page = argc == 7 && std::string(argv[1]) == "page";
  if (!page && !(argc == 6 && std::string(argv[1]) == "icons")) {
    std::fprintf(stderr, "usage: %s page OUT.cpp FUNCTION HEADER DIR PAGE\n", argv[0]);
    std::fprintf(stderr, "       %s icons OUT.cpp FUNCTION HEADER DIR\n", argv[0]);
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const fs::path out_path = argv[2];
  const fs::path dir = argv[5];

  auto files = collect_files(dir, page);
  if (!files) {
    std::fprintf(stderr, "%s\n", files.error().c_str());
    return 1;
  }
  std::string script_hash;
  if (page) {
    const std::string window_page = argv[6];
    if (std::ranges::find(*files, window_page, &File::key) == files->end()) {
      std::fprintf(stderr,
                   "config/window.json: setting `content`: %s is not among the files of %s\n",
                   window_page.c_str(), dir.c_str());
      return 1;
    }
    const auto found = std::ranges::find(*files, page_script(*files, window_page), &File::key);
    if (found == files->end()) {
      std::fprintf(stderr, "no page script found in %s\n", dir.c_str());
      return 1;
    }
    script_hash = hash_source(found->bytes);
  }
  auto generated = generate(*files, page, argv[3], argv[4], script_hash);
  if (!generated) {
    std::fprintf(stderr, "%s\n", generated.error().c_str());
    return 1;
  }
  if (!write_if_changed(out_path, generated->text)) {
    std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
    return 1;
  }
  std::printf("embedded %zu files from %s: %llu bytes, %llu stored\n", files->size(), dir.c_str(),
              static_cast<unsigned long long>(generated->original),
              static_cast<unsigned long long>(generated->stored));
  return 0;
}
