// The bridge against a scripted shell object (order of subscribe, invoke and release; failures
// passed on unchanged) and the preview bridge's canned answers and timings on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  chooseBridge,
  createPreviewBridge,
  createShellBridge,
  type Shell,
  withContextAsked,
} from './bridge';
import type { InstallProgress, Options } from './records';

const options: Options = {
  dir: ' D:\\Jogos\\Quellmar ',
  desktopShortcut: false,
  startMenuShortcut: true,
  checkUpdates: true,
};

type Handler = (e: { event: string; payload: unknown }) => void;

// A scripted shell: records every call in order and lets the test answer each invoke by hand.
function fakeShell() {
  const log: string[] = [];
  const handlers = new Map<string, Handler>();
  const answers: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  let confirmListen: (() => void) | undefined;
  const shell: Shell = {
    invoke: vi.fn((cmd: string, args?: object) => {
      log.push(`invoke ${cmd} ${JSON.stringify(args)}`);
      return new Promise((resolve, reject) => answers.push({ resolve, reject }));
    }),
    listen: vi.fn((event: string, handler: Handler) => {
      log.push(`listen ${event}`);
      handlers.set(event, handler);
      return new Promise<() => void>((resolve) => {
        confirmListen = () => {
          log.push('listening');
          resolve(() => {
            log.push(`release ${event}`);
            handlers.delete(event);
          });
        };
      });
    }),
    emit: vi.fn(),
  };
  const send = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
  return { shell, log, answers, send, confirm: () => confirmListen?.() };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the shell bridge', () => {
  it('subscribes, waits for the subscription, then invokes install and releases after success', async () => {
    const fake = fakeShell();
    const seen: InstallProgress[] = [];
    const result = createShellBridge(fake.shell).install(options, (p) => seen.push(p));

    await settle();
    expect(fake.log).toEqual(['listen install-progress']);
    fake.confirm();
    await settle();
    expect(fake.log).toEqual([
      'listen install-progress',
      'listening',
      `invoke install ${JSON.stringify({ options })}`,
    ]);

    const report = { phase: 'downloading', doneBytes: 10, totalBytes: null };
    fake.send('install-progress', report);
    fake.answers[0]?.resolve('1.2.0');
    await expect(result).resolves.toBe('1.2.0');
    expect(fake.log.at(-1)).toBe('release install-progress');
    expect(seen).toEqual([report]);
  });

  it('passes a failure on unchanged, releases the subscription and drops later reports', async () => {
    const fake = fakeShell();
    const seen: InstallProgress[] = [];
    const bridge = createShellBridge(fake.shell);
    const failure = 'a assinatura do download não confere';
    const result = bridge.install(options, (p) => seen.push(p));
    await settle();
    fake.confirm();
    await settle();
    fake.answers[0]?.reject(failure);

    await expect(result).rejects.toBe(failure);
    expect(fake.log.at(-1)).toBe('release install-progress');
    fake.send('install-progress', { phase: 'verifying' });
    expect(seen).toEqual([]);
  });

  it('drops reports that arrive after the answer even while the release is still on its way', async () => {
    const seen: InstallProgress[] = [];
    let handler: Handler = () => undefined;
    const shell: Shell = {
      invoke: () => Promise.resolve('1.0.0'),
      listen: (_event, h) => {
        handler = h;
        return Promise.resolve(() => new Promise(() => undefined)); // a release that never ends
      },
      emit: () => undefined,
    };
    await createShellBridge(shell).install(options, (p) => seen.push(p));
    handler({ event: 'install-progress', payload: { phase: 'finishing' } });
    expect(seen).toEqual([]);
  });

  it('answers the folder dialog with the chosen text, or null for anything else', async () => {
    for (const [answer, expected] of [
      ['D:\\Jogos', 'D:\\Jogos'],
      [null, null],
      [['D:\\a', 'D:\\b'], null],
    ] as const) {
      const invoke = vi.fn(() => Promise.resolve(answer as unknown));
      const bridge = createShellBridge({ invoke, listen: vi.fn(), emit: vi.fn() });
      await expect(bridge.pickFolder('C:\\Quellmar')).resolves.toBe(expected);
      expect(invoke).toHaveBeenCalledWith('dialog.open', {
        directory: true,
        multiple: false,
        defaultPath: 'C:\\Quellmar',
      });
    }
  });

  it('forwards the context query and the launch with their arguments', async () => {
    const context = { defaultDir: 'C:\\Q', installed: null, latestVersion: null };
    const invoke = vi.fn((cmd: string) => Promise.resolve(cmd === 'get_context' ? context : null));
    const bridge = createShellBridge({ invoke, listen: vi.fn(), emit: vi.fn() });
    await expect(bridge.getContext()).resolves.toEqual(context);
    await expect(bridge.launch('D:\\Q ')).resolves.toBeUndefined();
    expect(invoke.mock.calls).toEqual([['get_context'], ['launch', { dir: 'D:\\Q ' }]]);
  });

  it('passes a refused launch on unchanged', async () => {
    const invoke = vi.fn(() => Promise.reject('o launcher não foi encontrado'));
    const bridge = createShellBridge({ invoke, listen: vi.fn(), emit: vi.fn() });
    await expect(bridge.launch('D:\\Q')).rejects.toBe('o launcher não foi encontrado');
  });

  it('sends the window requests without waiting and swallows their failures', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    const invoke = vi.fn((cmd: string) => {
      if (cmd === 'window.close') throw new Error('gone');
      return Promise.reject(new Error('refused'));
    });
    const bridge = createShellBridge({ invoke, listen: vi.fn(), emit: vi.fn() });
    expect(bridge.minimize()).toBeUndefined();
    expect(bridge.close()).toBeUndefined();
    await settle();
    process.off('unhandledRejection', unhandled);
    expect(invoke.mock.calls).toEqual([['window.minimize'], ['window.close']]);
    expect(unhandled).not.toHaveBeenCalled();
  });
});

describe('the context asked for ahead', () => {
  const context = { defaultDir: 'C:\\Q', installed: null, latestVersion: null };

  it('asks at once, answers the first getContext with that query and later ones afresh', async () => {
    const fake = fakeShell();
    const bridge = withContextAsked(createShellBridge(fake.shell));
    expect(fake.log).toEqual(['invoke get_context undefined']);
    fake.answers[0]?.resolve(context);
    await settle();

    await expect(bridge.getContext()).resolves.toEqual(context);
    expect(fake.log).toHaveLength(1);
    const again = bridge.getContext();
    fake.answers[1]?.resolve({ ...context, latestVersion: '1.2.0' });
    await expect(again).resolves.toEqual({ ...context, latestVersion: '1.2.0' });
    expect(fake.log).toHaveLength(2);
  });

  it('holds a failure that comes before anyone asks, and passes it on unchanged', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    // A plain function, not a spy: a spy handles every promise it returns, and would hide one.
    const bridge = withContextAsked(
      createShellBridge({ invoke: () => Promise.reject('falha'), listen: vi.fn(), emit: vi.fn() }),
    );
    // Node reports an unhandled rejection after the turn it happened in, not at once.
    await settle();
    await settle();
    process.off('unhandledRejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    await expect(bridge.getContext()).rejects.toBe('falha');
  });

  it('leaves the other operations to the bridge it wraps', async () => {
    const fake = fakeShell();
    const bridge = withContextAsked(createShellBridge(fake.shell));
    const launched = bridge.launch('D:\\Q');
    fake.answers[1]?.resolve(null);
    await expect(launched).resolves.toBeUndefined();
    bridge.minimize();
    expect(fake.log).toEqual([
      'invoke get_context undefined',
      `invoke launch ${JSON.stringify({ dir: 'D:\\Q' })}`,
      'invoke window.minimize undefined',
    ]);
  });
});

describe('the bridge choice', () => {
  it('takes the shell bridge only when the shell object is present', async () => {
    const invoke = vi.fn(() => Promise.resolve('D:\\X'));
    await chooseBridge({ __QUELLMAR__: { invoke, listen: vi.fn(), emit: vi.fn() } }).pickFolder('');
    expect(invoke).toHaveBeenCalledOnce();
    await expect(chooseBridge({}).pickFolder('')).resolves.toBe('D:\\Jogos\\Quellmar');
  });
});

describe('the preview bridge', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('answers the canned context and picked folder', async () => {
    const bridge = createPreviewBridge();
    await expect(bridge.getContext()).resolves.toEqual({
      defaultDir: 'C:\\Users\\Você\\AppData\\Local\\Quellmar',
      installed: null,
      latestVersion: '0.9.5',
    });
    await expect(bridge.pickFolder('')).resolves.toBe('D:\\Jogos\\Quellmar');
    await expect(bridge.launch('x')).resolves.toBeUndefined();
  });

  it('plays ten download reports, the three later phases and the version in 3,400 ms', async () => {
    const seen: [number, InstallProgress][] = [];
    const start = Date.now();
    let version: string | undefined;
    void createPreviewBridge()
      .install(options, (p) => seen.push([Date.now() - start, p]))
      .then((v) => (version = v));

    await vi.advanceTimersByTimeAsync(3_399);
    expect(version).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(version).toBe('0.9.5');

    const downloads = seen.slice(0, 10);
    expect(downloads.map(([t]) => t)).toEqual([
      180, 360, 540, 720, 900, 1080, 1260, 1440, 1620, 1800,
    ]);
    expect(downloads.map(([, p]) => p)).toEqual(
      Array.from({ length: 10 }, (_, i) => ({
        phase: 'downloading',
        doneBytes: 980_000 * (i + 1),
        totalBytes: 9_800_000,
      })),
    );
    expect(seen.slice(10)).toEqual([
      [1800, { phase: 'verifying' }],
      [2200, { phase: 'installing' }],
      [3100, { phase: 'finishing' }],
    ]);
  });
});
