// See app_config.hpp.
#include "app/app_config.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/shell_operations.hpp"

namespace quellmar::app {

namespace {

using nlohmann::json;

// Turns configuration texts into the shell's settings types and reports bad input as a returned
// message rather than an exception. Each parser gets its JSON object from parse_object; scalar
// members then go through read, which records the first fault in the caller's error string, and
// rules about the values themselves are tested only after that string is found empty. Directives
// and grants are walked by hand because read handles only booleans, integers and strings. The
// parsers share no state and can run in any order.
std::expected<json, std::string> parse_object(std::string_view text, std::string_view what) {
  // The `false` turns parse exceptions off: a syntax error yields a discarded value, caught below
  // together with valid JSON of another kind, such as `[]` or `3`.
  auto value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return std::unexpected(std::string(what) + " configuration is not a JSON object");
  }
  return value;
}

// Reads member `key` of `object` into `out` when it has the JSON type of
// `out`; records the first fault in `error`.
template <class T>
void read(const json& object, const char* key, T& out, std::string& error) {
  // After one fault the remaining reads do nothing, so callers can chain them and test `error`
  // once. With `width` and `height` both missing, the message names `width`, which is read first.
  if (!error.empty()) return;
  const auto found = object.find(key);
  bool fits = false;
  if (found != object.end()) {
    if constexpr (std::is_same_v<T, bool>) {
      fits = found->is_boolean();
    } else if constexpr (std::is_same_v<T, int>) {
      // Accepts signed and unsigned integers, but a size written as 800.0 is stored as floating
      // point and refused.
      fits = found->is_number_integer();
    } else {
      // Every T other than bool and int lands here, so a further member type needs its own branch.
      fits = found->is_string();
    }
  }
  if (!fits) {
    error = std::string("setting `") + key + "` is missing or of the wrong type";
    return;
  }
  // The kind has been checked by now, so the conversion raises no type error. On a fault `out`
  // keeps its former value.
  out = found->get<T>();
}

}  // namespace

// The version is not read from this text, so that member keeps its default.
std::expected<shell::AppIdentity, std::string> parse_identity(std::string_view text) {
  auto object = parse_object(text, "identity");
  if (!object) return std::unexpected(object.error());
  shell::AppIdentity identity;
  std::string error;
  read(*object, "productName", identity.product_name, error);
  read(*object, "identifier", identity.identifier, error);
  read(*object, "packageName", identity.package_name, error);
  if (!error.empty()) return std::unexpected("identity: " + error);
  return identity;
}

std::expected<shell::WindowConfig, std::string> parse_window(std::string_view text) {
  auto object = parse_object(text, "window");
  if (!object) return std::unexpected(object.error());
  shell::WindowConfig window;
  std::string error;
  read(*object, "label", window.label, error);
  read(*object, "content", window.content, error);
  read(*object, "title", window.title, error);
  read(*object, "width", window.width, error);
  read(*object, "height", window.height, error);
  read(*object, "centered", window.centered, error);
  read(*object, "resizable", window.resizable, error);
  read(*object, "maximizable", window.maximizable, error);
  read(*object, "minimizable", window.minimizable, error);
  read(*object, "closable", window.closable, error);
  read(*object, "decorations", window.decorations, error);
  read(*object, "visible", window.visible, error);
  read(*object, "focused", window.focused, error);
  if (!error.empty()) return std::unexpected("window: " + error);
  // Must follow the error test, because a size that was not read still holds its default.
  if (window.width <= 0 || window.height <= 0) {
    return std::unexpected("window: the size must be positive");
  }
  // `/index.html` passes; `index.html` and an empty text do not.
  if (!window.content.starts_with('/')) {
    return std::unexpected("window: `content` must be an absolute asset path");
  }
  // GTK and WebView2 offer maximise exactly when the window can be resized.
  if (window.maximizable && !window.resizable) {
    return std::unexpected("window: a window that cannot be resized cannot be maximizable");
  }
  return window;
}

std::expected<shell::ContentPolicy, std::string> parse_content_policy(std::string_view text) {
  auto object = parse_object(text, "content policy");
  if (!object) return std::unexpected(object.error());
  // An array of pairs keeps the directives in their written order, whereas a json object would
  // sort them by name.
  const auto directives = object->find("directives");
  if (directives == object->end() || !directives->is_array() || directives->empty()) {
    return std::unexpected("content policy: `directives` must be a non-empty array");
  }
  shell::ContentPolicy policy;
  for (const auto& entry : *directives) {
    // The order of the tests matters: indexing a const array past its end is undefined, so the
    // size is checked before entry[0] and entry[1].
    const bool shaped = entry.is_array() && entry.size() == 2 && entry[0].is_string() &&
                        entry[1].is_array() && !entry[1].empty();
    if (!shaped) {
      return std::unexpected("content policy: each directive is [name, [sources…]]");
    }
    std::vector<std::string> sources;
    for (const auto& source : entry[1]) {
      // A source with a semicolon or a line break would end the directive
      // early or split the header.
      if (!source.is_string() ||
          source.get<std::string>().find_first_of(";,\r\n") != std::string::npos) {
        return std::unexpected("content policy: invalid source in " + entry[0].get<std::string>());
      }
      sources.push_back(source.get<std::string>());
    }
    policy.directives.emplace_back(entry[0].get<std::string>(), std::move(sources));
  }
  return policy;
}

std::expected<shell::Permissions, std::string> parse_permissions(std::string_view text) {
  auto object = parse_object(text, "permissions");
  if (!object) return std::unexpected(object.error());
  shell::Permissions permissions;
  std::string error;
  read(*object, "window", permissions.window, error);
  read(*object, "origin", permissions.origin, error);
  if (!error.empty()) return std::unexpected("permissions: " + error);
  const auto granted = object->find("granted");
  if (granted == object->end() || !granted->is_array()) {
    return std::unexpected("permissions: `granted` must be an array");
  }
  // An empty array is accepted and grants nothing. The message uses dump() because the entry may
  // not be a string: a 7 is reported as 7.
  for (const auto& name : *granted) {
    if (!name.is_string() || !shell::has_operation(name.get<std::string>())) {
      return std::unexpected("permissions: unknown operation " + name.dump());
    }
    permissions.granted.push_back(name.get<std::string>());
  }
  return permissions;
}

}  // namespace quellmar::app
