// See shell_operations.hpp.
#include "shell/shell_operations.hpp"

#include <utility>
#include <variant>

#include "shell/permissions.hpp"

namespace quellmar::shell {

namespace {

using json = nlohmann::ordered_json;

Outcome emit_event(WindowOperations& window, const ApplicationContext& context,
                   const BridgeCall& call) {
  auto event = string_arg(call, "event");
  if (!event) return std::unexpected(event.error());
  if (call.command == "event.emit_to") {
    auto target = string_arg(call, "target");
    if (!target) return std::unexpected(target.error());
    // The one window is the only possible target.
    if (*target != context.window.label) return std::unexpected("no window labelled " + *target);
  }
  const auto payload = call.args.find("payload");
  window.emit_to_page(*event, payload != call.args.end() ? json(*payload) : json(nullptr));
  return json(nullptr);
}

void open_dialog(WindowOperations& window, const BridgeCall& call, Reply reply) {
  auto request = dialog_request(call);
  if (!request) {
    reply(std::unexpected(request.error()));
  } else if (!window.window_open()) {
    reply(json(nullptr));
  } else {
    window.open_dialog(*request, std::move(reply));
  }
}

Outcome window_operation(WindowOperations& window, std::string_view name) {
  if (!window.window_open()) return std::unexpected("the window is closed");
  if (name == "window.minimize") {
    window.minimize();
    return json(nullptr);
  }
  if (name == "window.close") {
    window.close();
    return json(nullptr);
  }
  if (name == "window.start_dragging") return window.start_dragging();
  if (name == "window.state") return window.state();
  if (name == "window.size") return window.size();
  if (name == "window.position") return window.position();
  if (name == "window.title") return json(window.title());
  if (name == "window.theme") return json(window.dark_theme() ? "dark" : "light");
  if (name == "window.monitors") return window.monitors();
  return std::unexpected("unknown command: " + std::string(name));
}

Outcome app_operation(WindowOperations& window, const AppIdentity& identity,
                      std::string_view name) {
  if (name == "app.name") return json(identity.product_name);
  if (name == "app.version") return json(identity.version);
  if (name == "app.identifier") return json(identity.identifier);
  if (name == "app.shell_version") return json(window.shell_version());
  return std::unexpected("unknown command: " + std::string(name));
}

}  // namespace

void run_shell_operation(WindowOperations& window, const ApplicationContext& context,
                         const BridgeCall& call, Reply reply) {
  const std::string_view name = call.command;
  if (name == "dialog.open") {
    open_dialog(window, call, std::move(reply));
  } else if (name == "event.listen" || name == "event.unlisten") {
    // Listeners live in the page; the grant is what is asked here.
    auto event = string_arg(call, "event");
    reply(event ? Outcome(json(nullptr)) : Outcome(std::unexpected(event.error())));
  } else if (name == "event.emit" || name == "event.emit_to") {
    reply(emit_event(window, context, call));
  } else if (name.starts_with("window.")) {
    reply(window_operation(window, name));
  } else {
    reply(app_operation(window, context.identity, name));
  }
}

void handle_page_message(std::string_view message, std::string_view document_uri,
                         const CommandHandler& handler, WindowOperations& window,
                         const ApplicationContext& context, const RepliesFor& replies_for) {
  auto decoded = parse_call(message);
  if (!decoded) return;  // no id to answer; the page's own bridge never sends this
  if (const auto* refused = std::get_if<RefusedCall>(&*decoded)) {
    replies_for(refused->id).answer(std::unexpected(refused->reason));
    return;
  }
  const auto& call = std::get<BridgeCall>(*decoded);
  auto replies = replies_for(call.id);
  if (auto admitted =
          admit_caller(context.permissions, context.window.label, document_uri, call.command);
      !admitted) {
    replies.answer(std::unexpected(admitted.error()));
    return;
  }
  if (handler && handler(call.command, call.args, replies)) return;
  if (auto admitted = admit_shell_operation(context.permissions, call.command); !admitted) {
    replies.answer(std::unexpected(admitted.error()));
    return;
  }
  run_shell_operation(window, context, call, std::move(replies.answer));
}

}  // namespace quellmar::shell
