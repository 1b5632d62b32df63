// See shell_operations.hpp.
#include "shell/shell_operations.hpp"

#include <utility>
#include <variant>

#include "protocol/arguments.hpp"
#include "protocol/call_decoding.hpp"
#include "shell/messages.hpp"
#include "shell/permissions.hpp"

namespace quellmar::shell {

namespace {

using json = nlohmann::ordered_json;
using protocol::Call;

// The window's operations answer only while it is open.
template <typename Query>
void reply_while_open(WindowOperations& window, const Reply& reply, Query query) {
  // Only the chosen branch is evaluated, so `query` never runs on a closed window. This is what
  // lets the steps below call window methods without a check of their own.
  reply(window.window_open() ? Outcome(query())
                             : std::unexpected(std::string(messages::window_closed)));
}

// Hands the event named in the call to the page, with its payload or null.
Outcome emit_event(WindowOperations& window, const Call& call) {
  auto event = protocol::string_arg(call, "event");
  if (!event) return std::unexpected(event.error());
  const auto payload = call.args.find("payload");
  // A missing payload becomes an explicit null, so `emit_to_page` is handed a JSON value either
  // way.
  window.emit_to_page(*event, payload != call.args.end() ? json(*payload) : json(nullptr));
  return json(nullptr);
}

}  // namespace

json query_json(const WindowState& state) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, and
  // `ordered_json` keeps the keys in the order written here.
  return {{"visible", state.visible},       {"focused", state.focused},
          {"minimized", state.minimized},   {"maximized", state.maximized},
          {"fullscreen", state.fullscreen}, {"resizable", state.resizable},
          {"decorated", state.decorated}};
}

json query_json(const WindowSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

json query_json(const WindowPosition& position) {
  return {{"x", position.x}, {"y", position.y}};
}

json query_json(const std::vector<Monitor>& monitors) {
  // Starting from an explicit array makes an empty monitor list come out as [] and not as null.
  json list = json::array();
  for (const Monitor& monitor : monitors) {
    // An unknown name is written as null, so the key is present for every monitor. `scale_factor`
    // must stay a double: as an integer, 1.0 would be written as 1.
    list.push_back({{"name", monitor.name ? json(*monitor.name) : json(nullptr)},
                    {"x", monitor.x},
                    {"y", monitor.y},
                    {"width", monitor.width},
                    {"height", monitor.height},
                    {"scaleFactor", monitor.scale_factor},
                    {"primary", monitor.primary},
                    {"current", monitor.current}});
  }
  return list;
}

namespace steps {

// Serves both event.listen and event.unlisten. It changes nothing here and only checks that the
// call names an event, since the router has already asked for the grant by the time a step runs.
void listen(WindowOperations&, const ApplicationContext&, const Call& call, const Reply& reply) {
  auto event = protocol::string_arg(call, "event");
  reply(event ? Outcome(json(nullptr)) : Outcome(std::unexpected(event.error())));
}

void emit(WindowOperations& window, const ApplicationContext&, const Call& call,
          const Reply& reply) {
  reply(emit_event(window, call));
}

void emit_to(WindowOperations& window, const ApplicationContext& context, const Call& call,
             const Reply& reply) {
  // The event name is checked before the target, so a call lacking both is answered with the
  // event's error. `emit_event` reads the name again once the target is accepted.
  if (auto event = protocol::string_arg(call, "event"); !event) {
    reply(std::unexpected(event.error()));
    return;
  }
  auto target = protocol::string_arg(call, "target");
  if (!target) {
    reply(std::unexpected(target.error()));
    return;
  }
  // The one window is the only possible target.
  if (*target != context.window.label) {
    // The refused label is appended to the message, so the page sees which target it asked for.
    reply(std::unexpected(std::string(messages::no_such_window) + *target));
    return;
  }
  reply(emit_event(window, call));
}

void open_dialog(WindowOperations& window, const ApplicationContext&, const Call& call,
                 const Reply& reply) {
  // Arguments are decoded before the window is looked at, so a malformed call gets its error even
  // when the window is closed.
  auto request = dialog_request(call);
  if (!request) {
    reply(std::unexpected(request.error()));
  } else if (!window.window_open()) {
    // A closed window gives the same null as a dialog in which nothing was chosen, unlike the
    // window's other operations, which fail with `window_closed`.
    reply(json(nullptr));
  } else {
    // From here the backend owns the answer: it gets its own copy of `reply` and may call it after
    // this step has returned.
    window.open_dialog(*request, reply);
  }
}

void minimize(WindowOperations& window, const ApplicationContext&, const Call&,
              const Reply& reply) {
  // Capturing by reference is fine because `reply_while_open` runs the lambda before it returns;
  // the lambda must not be kept for later.
  reply_while_open(window, reply, [&] {
    window.minimize();
    return json(nullptr);
  });
}

void close(WindowOperations& window, const ApplicationContext&, const Call&, const Reply& reply) {
  // The reply is made after `close` returns, so whether the page still receives it depends on the
  // transport, which drops texts once the window is gone.
  reply_while_open(window, reply, [&] {
    window.close();
    return json(nullptr);
  });
}

void start_dragging(WindowOperations& window, const ApplicationContext&, const Call&,
                    const Reply& reply) {
  // `start_dragging` already returns an `Outcome`, so its failure reaches the page as the call's
  // error instead of being wrapped as a value.
  reply_while_open(window, reply, [&] { return window.start_dragging(); });
}

void state(WindowOperations& window, const ApplicationContext&, const Call&, const Reply& reply) {
  reply_while_open(window, reply, [&] { return query_json(window.state()); });
}

void size(WindowOperations& window, const ApplicationContext&, const Call&, const Reply& reply) {
  reply_while_open(window, reply, [&] { return query_json(window.size()); });
}

void position(WindowOperations& window, const ApplicationContext&, const Call&,
              const Reply& reply) {
  reply_while_open(window, reply, [&] { return query_json(window.position()); });
}

void title(WindowOperations& window, const ApplicationContext&, const Call&, const Reply& reply) {
  reply_while_open(window, reply, [&] { return json(window.title()); });
}

void theme(WindowOperations& window, const ApplicationContext&, const Call&, const Reply& reply) {
  reply_while_open(window, reply, [&] { return json(window.dark_theme() ? "dark" : "light"); });
}

void monitors(WindowOperations& window, const ApplicationContext&, const Call&,
              const Reply& reply) {
  reply_while_open(window, reply, [&] { return query_json(window.monitors()); });
}

// The application's queries answer whether or not the window is open.
void app_name(WindowOperations&, const ApplicationContext& context, const Call&,
              const Reply& reply) {
  reply(json(context.identity.product_name));
}

void app_version(WindowOperations&, const ApplicationContext& context, const Call&,
                 const Reply& reply) {
  reply(json(context.identity.version));
}

void app_identifier(WindowOperations&, const ApplicationContext& context, const Call&,
                    const Reply& reply) {
  reply(json(context.identity.identifier));
}

void shell_version(WindowOperations& window, const ApplicationContext&, const Call&,
                   const Reply& reply) {
  // No check for an open window here: this is one of the two queries `WindowOperations` allows at
  // any time.
  reply(json(window.shell_version()));
}

}  // namespace steps

protocol::Router page_router(protocol::Router commands, WindowOperations& window,
                             const ApplicationContext& context) {
  // `commands` came in by value, so the operations are added to this router alone and the caller's
  // stays as it was.
  for (const auto& operation : operations) {
    // Each operation is registered as needing a grant, so the router consults the caller's
    // `granted` callback by this same name. `window` and `context` are captured by reference and
    // must outlive the router; `step` is a plain function pointer, copied.
    commands.add({operation.name, protocol::Grant::needed,
                  [&window, &context, step = operation.step](const Call& call,
                                                             const protocol::Replies& replies) {
                    // Steps see only the answer callback, so a shell operation cannot emit events
                    // or end the program through `replies`.
                    step(window, context, call, replies.answer);
                  }});
  }
  return commands;
}

void handle_page_message(std::string_view message, std::string_view document_uri,
                         const protocol::Router& commands, WindowOperations& window,
                         const ApplicationContext& context, StartGate& start,
                         const RepliesFor& replies_for) {
  // This runs before decoding, so even a message that is dropped or refused below ends the start.
  // `page_started` is called only when the gate reports that this message opened it.
  if (start.page_called(document_uri)) window.page_started();
  // Accepting only unsigned integers as ids is what makes both `get<std::uint64_t>()` conversions
  // below valid.
  auto decoded = protocol::decode_call(message, protocol::CallIds::unsigned_integers);
  if (!decoded) return;  // no id to answer; the page's own bridge never sends this
  // A refused call still carries an id, so the page gets the reason under that id; it never
  // reaches the router or the admission check.
  if (const auto* refused = std::get_if<protocol::RefusedCall>(&*decoded)) {
    replies_for(refused->id.get<std::uint64_t>()).answer(std::unexpected(refused->reason));
    return;
  }
  const auto& call = std::get<Call>(*decoded);
  // The router is built anew for each message and is gone once `route` returns, so a step that
  // answers later must hold its own copy of the reply. The window label comes from the context,
  // not from the message, so a page cannot claim another window; only `document_uri` varies
  // between calls.
  page_router(commands, window, context)
      .route(call, replies_for(call.id.get<std::uint64_t>()),
             page_caller(context.permissions, context.window.label, document_uri));
}

}  // namespace quellmar::shell
