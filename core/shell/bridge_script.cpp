// See bridge_script.hpp. The script posts every call as one JSON text to the
// native side and keeps the pending promises and the event listeners on the
// page side. Under WebKitGTK calls go to the script message handler and the
// native side settles calls and delivers events through the receive
// function, which cannot be replaced once defined (both named in
// bridge_protocol.hpp, filled in here for the placeholders); under
// WebView2 both directions are web messages (chrome.webview). WebView2 runs
// the script in every frame, so it acts in the top one only.
#include "shell/bridge_script.hpp"

#include <utility>

#include "shell/bridge_protocol.hpp"

namespace quellmar::shell {

namespace {

constexpr std::string_view script = R"JS((() => {
  'use strict';
  if (window.__QUELLMAR__ !== undefined || window !== window.top) return;
  const webview = window.chrome?.webview;
  const channel = webview ?? window.webkit.messageHandlers[@handler@];
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const call = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      channel.postMessage(JSON.stringify({ id, cmd: String(cmd), args: args ?? {} }));
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });

  const receive = (message) => {
    if (message.kind === 'answer') {
      const settle = pending.get(message.id);
      if (settle === undefined) return;
      pending.delete(message.id);
      if (message.ok) settle.resolve(message.value);
      else settle.reject(message.value);
    } else if (message.kind === 'event') {
      for (const listener of [...listeners.values()]) {
        if (listener.event !== message.event) continue;
        try {
          listener.handler({ event: message.event, payload: message.payload });
        } catch (error) {
          console.error(error);
        }
      }
    }
  };

  const listen = (event, handler) => {
    const id = nextId++;
    // Registered before the native side confirms, so no event sent after the
    // confirmation can be missed.
    listeners.set(id, { event: String(event), handler });
    return call('event.listen', { event: String(event) }).then(() => {
      let released = false;
      return () => {
        if (released) return;
        released = true;
        listeners.delete(id);
        call('event.unlisten', { event: String(event) }).catch(() => {});
      };
    }, (reason) => {
      listeners.delete(id);
      throw reason;
    });
  };

  const emit = (event, payload) =>
    call('event.emit', { event: String(event), payload: payload ?? null }).then(() => undefined);

  window.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element)) return;
    if (!target.hasAttribute('data-drag-region')) return;
    call('window.start_dragging').catch(() => {});
  }, true);

  Object.defineProperty(window, @receive@, { value: Object.freeze(receive) });
  if (webview !== undefined) webview.addEventListener('message', (event) => receive(event.data));
  Object.defineProperty(window, '__QUELLMAR__', {
    value: Object.freeze({ invoke: (cmd, args) => call(cmd, args), listen, emit }),
    enumerable: true,
  });
})();
)JS";

}  // namespace

std::string bridge_script() {
  std::string text(script);
  for (const auto& [placeholder, name] :
       {std::pair{std::string_view("@handler@"), message_handler_name},
        std::pair{std::string_view("@receive@"), receive_function}}) {
    const std::string quoted = "'" + std::string(name) + "'";
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + quoted.size())) {
      text.replace(at, placeholder.size(), quoted);
    }
  }
  return text;
}

}  // namespace quellmar::shell
