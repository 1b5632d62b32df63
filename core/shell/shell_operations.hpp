// What a page call meets on every backend: `handle_page_message` decodes the
// message and routes it, past the caller's admission, to the program's
// commands or to the shell's own operations (events between page listeners,
// the folder dialog, the window's controls and queries, the application
// queries), with the same names and answers everywhere. Each backend
// supplies only how replies travel to its page and what touches its window,
// through `WindowOperations`. Pure; no GUI.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/router.hpp"
#include "shell/operation_args.hpp"
#include "shell/shell.hpp"
#include "shell/start_gate.hpp"

namespace quellmar::shell {

using Outcome = protocol::Outcome;
using Reply = std::function<void(Outcome)>;

// What the window queries answer, the same on every backend; the shared
// shell alone writes them as JSON (`query_json`). Sizes and positions are in
// device pixels, as the system's screens measure them.
struct WindowState {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool resizable = false;
  bool decorated = false;
  bool operator==(const WindowState&) const = default;
};

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The window's top-left corner on the desktop.
struct WindowPosition {
  int x = 0;
  int y = 0;
  bool operator==(const WindowPosition&) const = default;
};

struct Monitor {
  // The monitor's model as the system describes it; none when unknown.
  std::optional<std::string> name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Device pixels per logical pixel: 1.25 at 125 %.
  double scale_factor = 1.0;
  bool primary = false;
  // The monitor the window is on.
  bool current = false;
  bool operator==(const Monitor&) const = default;
};

// {visible, focused, minimized, maximized, fullscreen, resizable, decorated}
nlohmann::ordered_json query_json(const WindowState& state);
// {width, height}
nlohmann::ordered_json query_json(const WindowSize& size);
// {x, y}
nlohmann::ordered_json query_json(const WindowPosition& position);
// [{name, x, y, width, height, scaleFactor, primary, current}]; scaleFactor
// is always written as a number with a fraction (1.0, 1.25).
nlohmann::ordered_json query_json(const std::vector<Monitor>& monitors);

// One backend's window, as the operations see it. Called on the window's
// thread only, and, but for `window_open` and `shell_version`, only while the
// window is open.
class WindowOperations {
 public:
  virtual ~WindowOperations() = default;

  virtual bool window_open() const = 0;
  // The page's first call has come: the start is over (see start_gate.hpp)
  // and its bound no longer runs. The window has shown since it was made.
  virtual void page_started() = 0;
  // Picks one local folder and replies with its path, or null when none was
  // chosen; may reply later.
  virtual void open_dialog(const DialogRequest& request, Reply reply) = 0;
  // Hands an event to the page's listeners.
  virtual void emit_to_page(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  virtual void minimize() = 0;
  // Closes the window as the system's close button does.
  virtual void close() = 0;
  virtual Outcome start_dragging() = 0;
  virtual WindowState state() = 0;
  virtual WindowSize size() = 0;
  virtual WindowPosition position() = 0;
  virtual std::string title() = 0;
  virtual bool dark_theme() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  // The web engine and its version, e.g. "WebKitGTK 2.44.0".
  virtual std::string shell_version() = 0;
};

// Carries out one admitted operation and replies, now or later (the folder
// dialog).
using OperationStep = void(WindowOperations& window, const ApplicationContext& context,
                           const protocol::Call& call, const Reply& reply);

// The steps of the operations below, in shell_operations.cpp.
namespace steps {
OperationStep listen, emit, emit_to, open_dialog, minimize, close, start_dragging, state, size,
    position, title, theme, monitors, app_name, app_version, app_identifier, shell_version;
}  // namespace steps

struct Operation {
  std::string_view name;
  OperationStep* step;
};

// The shell's own operations, each name once with its step. A page may call
// one only when the permission list grants it.
inline constexpr std::array<Operation, 18> operations{{
    // Listeners live in the page; the grant is what is asked here.
    {"event.listen", steps::listen},
    {"event.unlisten", steps::listen},
    {"event.emit", steps::emit},
    {"event.emit_to", steps::emit_to},
    {"dialog.open", steps::open_dialog},
    {"window.minimize", steps::minimize},
    {"window.close", steps::close},
    {"window.start_dragging", steps::start_dragging},
    {"window.state", steps::state},
    {"window.size", steps::size},
    {"window.position", steps::position},
    {"window.title", steps::title},
    {"window.theme", steps::theme},
    {"window.monitors", steps::monitors},
    {"app.name", steps::app_name},
    {"app.version", steps::app_version},
    {"app.identifier", steps::app_identifier},
    {"app.shell_version", steps::shell_version},
}};

// A name written twice would leave its second step unreachable.
constexpr bool each_operation_once() {
  for (std::size_t i = 0; i < operations.size(); ++i) {
    for (std::size_t j = i + 1; j < operations.size(); ++j) {
      if (operations[i].name == operations[j].name) return false;
    }
  }
  return true;
}
static_assert(each_operation_once());

// Whether `name` is one of the shell's operations; usable at build time, so
// a grant list can be checked against the operations when it is compiled.
constexpr bool has_operation(std::string_view name) {
  return std::ranges::any_of(operations,
                             [name](const Operation& operation) { return operation.name == name; });
}

// The routes a page call can take: the program's `commands`, and the shell's
// operations bound to `window`, each needing its grant.
protocol::Router page_router(protocol::Router commands, WindowOperations& window,
                             const ApplicationContext& context);

// Makes the replies to the call with the given id, delivered to the page on
// the window's thread.
using RepliesFor = std::function<protocol::Replies(std::uint64_t id)>;

// One message the page posted, from the document at `document_uri`, routed
// through page_router: a call the permissions do not admit is answered with
// the refusal. A message with no id to answer is dropped. The page's first
// message, whatever it says, opens `start` and ends the start first.
void handle_page_message(std::string_view message, std::string_view document_uri,
                         const protocol::Router& commands, WindowOperations& window,
                         const ApplicationContext& context, StartGate& start,
                         const RepliesFor& replies_for);

}  // namespace quellmar::shell
