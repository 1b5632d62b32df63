// The host end of the page relay: a loopback TCP server that the relay
// runtime inside the Windows program connects to (tests/wine/relay_client.hpp
// is the other end), and one Chromium page that shows what the program
// serves. Every request the page makes under the page's origin goes to the
// program's WebResourceRequested handler and comes back with the program's
// status, headers and bytes; the program's document-created scripts become
// init scripts, after the relay's own, which gives the page
// window.chrome.webview; what the page posts reaches the program's
// WebMessageReceived handler and what the program posts arrives as
// `message` events with `data`.
//
// Chromium cannot serve a custom scheme through playwright, so the page runs
// under `browserOrigin` here and the relay maps it to the program's own
// origin and back: the program sees exactly quellmar://localhost/... . That
// mapping is the one place where the relay differs from the real runtime.
import { once } from 'node:events';
import net from 'node:net';

export const programOrigin = 'quellmar://localhost';
export const browserOrigin = 'https://quellmar.localhost';

export const toProgram = (url) =>
  url.startsWith(`${browserOrigin}/`) ? programOrigin + url.slice(browserOrigin.length) : url;
export const toBrowser = (uri) =>
  uri.startsWith(`${programOrigin}/`) ? browserOrigin + uri.slice(programOrigin.length) : uri;

// Turns the program's header text ("Name: value" lines) into playwright's form.
export function parseHeaders(text) {
  const headers = {};
  for (const line of text.split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    const name = line.slice(0, colon).trim().toLowerCase();
    const value = line.slice(colon + 1).trim();
    headers[name] = name in headers ? `${headers[name]}, ${value}` : value;
  }
  return headers;
}

// Runs in the page before any other script: chrome.webview as WebView2 gives
// it, an EventTarget with postMessage. The delivery hook is the relay's own.
function relayBridge() {
  const webview = new EventTarget();
  const post = window.__quellmarRelayPost;
  webview.postMessage = (value) => {
    if (value === undefined) throw new TypeError('postMessage needs a value');
    post(JSON.stringify(value));
  };
  Object.defineProperty(window, '__quellmarRelayDeliver', {
    value: (json) => webview.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })),
  });
  window.chrome = window.chrome ?? {};
  Object.defineProperty(window.chrome, 'webview', { value: webview });
}

// Splits the byte stream into messages: a JSON line, and for a response the
// body bytes that follow it.
class Reader {
  #buffer = Buffer.alloc(0);
  #waiting = null;
  constructor(onMessage) {
    this.onMessage = onMessage;
  }
  push(chunk) {
    this.#buffer = Buffer.concat([this.#buffer, chunk]);
    for (;;) {
      if (this.#waiting) {
        if (this.#buffer.length < this.#waiting.size) return;
        const body = this.#buffer.subarray(0, this.#waiting.size);
        this.#buffer = this.#buffer.subarray(this.#waiting.size);
        const message = this.#waiting;
        this.#waiting = null;
        this.onMessage({ ...message, body: Buffer.from(body) });
        continue;
      }
      const end = this.#buffer.indexOf(0x0a);
      if (end < 0) return;
      const message = JSON.parse(this.#buffer.subarray(0, end).toString('utf8'));
      this.#buffer = this.#buffer.subarray(end + 1);
      if (message.op === 'response') this.#waiting = message;
      else this.onMessage(message);
    }
  }
}

/** One program's web view, relayed to a fresh page of `context`. */
export class PageRelay {
  /** Everything the program sent (and the connections), in order, for the test to read. */
  log = [];
  /** Requests the page made outside its origin: the real runtime would have sent them out. */
  strayRequests = [];
  connections = 0;
  #socket = null;
  #page = null;
  #pending = new Map();
  #nextId = 1;
  #queue = Promise.resolve();
  #held = null;
  #watchers = new Set();

  constructor(context) {
    this.context = context;
  }

  /** Listens on a free loopback port; returns the port for QUELLMAR_PAGE_RELAY_PORT. */
  async listen() {
    await this.context.exposeBinding('__quellmarRelayPost', ({ frame }, json) =>
      this.#send({
        op: 'message',
        source: toProgram(frame.url()),
        json: String(json),
      }),
    );
    await this.context.addInitScript(relayBridge);
    this.server = net.createServer((socket) => this.#accept(socket));
    this.server.listen(0, '127.0.0.1');
    await once(this.server, 'listening');
    return this.server.address().port;
  }

  get page() {
    return this.#page;
  }

  async close() {
    this.#socket?.destroy();
    this.server?.close();
    await this.#page?.close().catch(() => {});
  }

  /** Resolves with the first logged message that `test` accepts (looking back too). */
  waitFor(test, timeout = 30_000, what = 'a message from the program') {
    const found = this.log.find(test);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const watcher = (message) => {
        if (!test(message)) return;
        clearTimeout(timer);
        this.#watchers.delete(watcher);
        resolve(message);
      };
      const timer = setTimeout(() => {
        this.#watchers.delete(watcher);
        reject(new Error(`no ${what} within ${timeout} ms`));
      }, timeout);
      this.#watchers.add(watcher);
    });
  }

  /**
   * Delivers what the program posts up to and including the first message that `test`
   * accepts, then holds the rest until the next holdAfter or release: a quick screen stays
   * put for a look. A new hold first passes on what the last one kept.
   */
  holdAfter(test) {
    const kept = this.#held?.queue ?? [];
    const reached = new Promise((resolve) => (this.#held = { test, queue: [], resolve }));
    for (const json of kept) this.#post(json);
    return reached;
  }

  release() {
    const kept = this.#held?.queue ?? [];
    this.#held = null;
    for (const json of kept) this.#deliver(json);
  }

  /** Has the runtime report the page's renderer unresponsive `reports` times, a few seconds apart. */
  reportUnresponsive(reports) {
    this.#send({ op: 'unresponsive', reports });
  }

  /** A web message as if a document at `source` (a program-side URI) had posted `value`. */
  postFrom(source, value) {
    this.#send({ op: 'message', source, json: JSON.stringify(value) });
  }

  #accept(socket) {
    this.connections += 1;
    if (this.#socket) {
      this.#record({ op: 'extra-connection' });
      socket.destroy();
      return;
    }
    this.#socket = socket;
    socket.setNoDelay(true);
    const reader = new Reader((message) => this.#receive(message));
    socket.on('data', (chunk) => reader.push(chunk));
    socket.on('close', () => this.#record({ op: 'disconnected' }));
    socket.on('error', () => {});
  }

  #send(message) {
    this.#socket?.write(`${JSON.stringify(message)}\n`);
  }

  #record(message) {
    this.log.push(message);
    for (const watcher of [...this.#watchers]) watcher(message);
  }

  #receive(message) {
    this.#record(message);
    switch (message.op) {
      case 'script':
        this.#inOrder(() => this.#ensurePage().then((page) => page.addInitScript(message.text)));
        break;
      case 'navigate':
        this.#inOrder(() => this.#navigate(message.uri));
        break;
      case 'response':
        this.#answer(message);
        break;
      case 'post':
        this.#post(message.json);
        break;
      default:
        break;
    }
  }

  // Scripts and navigations keep the program's order: a script added
  // before Navigate runs in the document that Navigate loads.
  #inOrder(step) {
    this.#queue = this.#queue
      .then(step)
      .catch((error) => this.#record({ op: 'relay-error', error: String(error) }));
  }

  async #ensurePage() {
    if (this.#page) return this.#page;
    this.#page = await this.context.newPage();
    await this.#page.route('**/*', (route) => this.#route(route));
    return this.#page;
  }

  async #navigate(uri) {
    const page = await this.#ensurePage();
    try {
      await page.goto(toBrowser(uri), { waitUntil: 'load' });
      this.#send({ op: 'navigated', uri, ok: true });
    } catch (error) {
      this.#record({ op: 'relay-error', error: String(error) });
      this.#send({ op: 'navigated', uri, ok: false });
    }
  }

  #route(route) {
    const request = route.request();
    const url = request.url();
    if (!url.startsWith(`${browserOrigin}/`)) {
      this.strayRequests.push(url);
      return route.abort('blockedbyclient');
    }
    const id = this.#nextId++;
    this.#pending.set(id, route);
    this.#send({
      op: 'request',
      id,
      uri: toProgram(url),
      method: request.method(),
      kind: request.resourceType(),
    });
    return undefined;
  }

  #answer({ id, status, headers, body }) {
    const route = this.#pending.get(id);
    this.#pending.delete(id);
    if (!route) return;
    // No answer from the program: the runtime fails an own-scheme request.
    if (status === 0) {
      route.abort('failed').catch(() => {});
      return;
    }
    route.fulfill({ status, headers: parseHeaders(headers), body }).catch(() => {});
  }

  #post(json) {
    const held = this.#held;
    if (held && !held.resolve) {
      held.queue.push(json);
      return;
    }
    this.#deliver(json);
    if (held?.test(JSON.parse(json))) {
      held.resolve();
      held.resolve = null;
    }
  }

  #deliver(json) {
    this.#page
      ?.evaluate((text) => window.__quellmarRelayDeliver(text), json)
      .catch((error) => this.#record({ op: 'relay-error', error: String(error) }));
  }
}
