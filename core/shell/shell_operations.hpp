// What a page call meets on every backend: `handle_page_message` decodes the
// message, checks the caller and hands the call to the program's command
// handler or to the shell's own operations (events between page listeners,
// the folder dialog, the window's controls and queries, the application
// queries), with the same names and answers everywhere. Each backend supplies
// only how replies travel to its page and what touches its window, through
// `WindowOperations`. Pure; no GUI.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/bridge_protocol.hpp"
#include "shell/operation_args.hpp"
#include "shell/shell.hpp"

namespace quellmar::shell {

using Outcome = std::expected<nlohmann::ordered_json, std::string>;
using Reply = std::function<void(Outcome)>;

// One backend's window, as the operations see it. Called on the window's
// thread only, and, but for `window_open` and `shell_version`, only while the
// window is open.
class WindowOperations {
 public:
  virtual ~WindowOperations() = default;

  virtual bool window_open() const = 0;
  // Picks one local folder and replies with its path, or null when none was
  // chosen; may reply later.
  virtual void open_dialog(const DialogRequest& request, Reply reply) = 0;
  // Hands an event to the page's listeners.
  virtual void emit_to_page(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  virtual void minimize() = 0;
  // Closes the window as the system's close button does.
  virtual void close() = 0;
  virtual Outcome start_dragging() = 0;
  // {visible, focused, minimized, maximized, fullscreen, resizable, decorated}
  virtual nlohmann::ordered_json state() = 0;
  virtual nlohmann::ordered_json size() = 0;      // {width, height}
  virtual nlohmann::ordered_json position() = 0;  // {x, y}
  virtual std::string title() = 0;
  virtual bool dark_theme() = 0;
  // [{name, x, y, width, height, scaleFactor, primary, current}]
  virtual nlohmann::ordered_json monitors() = 0;
  // The web engine and its version, e.g. "WebKitGTK 2.44.0".
  virtual std::string shell_version() = 0;
};

// Carries out one admitted shell operation (permission was checked before)
// and replies, now or later (the folder dialog).
void run_shell_operation(WindowOperations& window, const ApplicationContext& context,
                         const BridgeCall& call, Reply reply);

// Makes the replies to the call with the given id, delivered to the page on
// the window's thread.
using RepliesFor = std::function<Replies(std::uint64_t id)>;

// One message the page posted, from the document at `document_uri`. A call
// the permissions do not admit is answered with the refusal; an admitted one
// goes to `handler`, and, when it is not one of the program's commands, to
// the shell's own operations. A message with no id to answer is dropped.
void handle_page_message(std::string_view message, std::string_view document_uri,
                         const CommandHandler& handler, WindowOperations& window,
                         const ApplicationContext& context, const RepliesFor& replies_for);

}  // namespace quellmar::shell
