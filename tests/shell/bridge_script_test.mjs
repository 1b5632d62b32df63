// The bridge script itself, run in node against a fake page and channel: the
// WebKitGTK script message handler and the WebView2 web-message channel. The
// script and its names come from the program's own printer
// (QUELLMAR_BRIDGE_SCRIPT_PRINTER), so these tests see what the page gets.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';
import vm from 'node:vm';

const printed = JSON.parse(
  execFileSync(process.env.QUELLMAR_BRIDGE_SCRIPT_PRINTER, { encoding: 'utf8' }),
);

class Element {
  constructor(attributes) {
    this.attributes = attributes;
  }
  hasAttribute(name) {
    return Object.hasOwn(this.attributes, name);
  }
}

// A page with the script in it, talking over `channel` ('webkit' or 'webview').
function page(channel) {
  const posted = [];
  const pageListeners = [];
  let webviewListener = null;
  const post = (text) => posted.push(JSON.parse(text));
  const global = vm.createContext({
    console,
    Element,
    addEventListener: (type, listener) => pageListeners.push({ type, listener }),
  });
  vm.runInContext('globalThis.window = globalThis; globalThis.top = globalThis;', global);
  if (channel === 'webkit') {
    global.webkit = { messageHandlers: { [printed.handler]: { postMessage: post } } };
  } else {
    global.chrome = {
      webview: {
        postMessage: post,
        addEventListener: (type, listener) => {
          if (type === 'message') webviewListener = listener;
        },
      },
    };
  }
  vm.runInContext(printed.script, global);
  const deliver = (message) =>
    channel === 'webkit' ? global[printed.receive](message) : webviewListener({ data: message });
  return {
    bridge: global.__QUELLMAR__,
    posted,
    deliver,
    answer: (id, ok, value) => deliver({ kind: 'answer', id, ok, value }),
    event: (event, payload) => deliver({ kind: 'event', event, payload }),
    call: (cmd) => posted.findLast((message) => message.cmd === cmd),
    press: (button, target) =>
      pageListeners
        .filter(({ type }) => type === 'mousedown')
        .forEach(({ listener }) => listener({ button, target })),
  };
}

for (const channel of ['webkit', 'webview']) {
  describe(`over the ${channel} channel`, () => {
    test('a call posts one message, and its answer settles it', async () => {
      const p = page(channel);
      const answered = p.bridge.invoke('app.name', { a: 1 });
      assert.deepEqual(p.posted, [{ id: 1, cmd: 'app.name', args: { a: 1 } }]);
      p.answer(1, true, 'Instalador Quellmar');
      assert.equal(await answered, 'Instalador Quellmar');
      const refused = p.bridge.invoke('window.set_size');
      p.answer(2, false, 'not allowed: window.set_size');
      await assert.rejects(refused, (reason) => reason === 'not allowed: window.set_size');
    });

    test('a refused listen keeps no listener', async () => {
      const p = page(channel);
      const seen = [];
      const listening = p.bridge.listen('ping', (e) => seen.push(e.payload));
      p.answer(p.call('event.listen').id, false, 'not allowed: event.listen');
      await assert.rejects(listening, (reason) => reason === 'not allowed: event.listen');
      p.event('ping', 1);
      assert.deepEqual(seen, []);
    });

    test('an accepted listen hears its event, early ones too, until it is released', async () => {
      const p = page(channel);
      const seen = [];
      const listening = p.bridge.listen('ping', (e) => seen.push([e.event, e.payload]));
      // Sent after the native side listened but before its answer arrived.
      p.event('ping', 1);
      p.answer(p.call('event.listen').id, true, null);
      const release = await listening;
      p.event('other', 2);
      p.event('ping', 3);
      release();
      assert.deepEqual(p.call('event.unlisten').args, { event: 'ping' });
      p.event('ping', 4);
      assert.deepEqual(seen, [
        ['ping', 1],
        ['ping', 3],
      ]);
    });
  });
}

test('a drag is asked for only by the primary button on the drag region', () => {
  const region = new Element({ 'data-drag-region': '' });
  const cases = [
    { button: 0, target: region, drags: 1 },
    { button: 1, target: region, drags: 0 },
    { button: 2, target: region, drags: 0 },
    { button: 0, target: new Element({}), drags: 0 },
    { button: 0, target: { hasAttribute: () => true }, drags: 0 }, // not an element
  ];
  for (const { button, target, drags } of cases) {
    const p = page('webkit');
    p.press(button, target);
    assert.equal(
      p.posted.filter((message) => message.cmd === 'window.start_dragging').length,
      drags,
      `button ${button}`,
    );
  }
});
