// The page's only way out of the web content. Inside the installer window the shell puts its
// bridge object `window.__QUELLMAR__` into the page before any script runs; the shell bridge
// forwards to the native commands, the progress event, the folder dialog and the window controls
// through it. Opened anywhere else (a browser, the dev server) the page gets the preview bridge,
// which answers with canned data and plays a whole installation on timers so every screen can be
// walked through without a native core. The choice is made once, when this module loads.
import type { Commands, Events } from './generated/page_contract';
import type { InstallContext, InstallProgress, Options } from './records';

/** The shell's page-bridge object, as the window injects it. */
export interface Shell {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(
    event: string,
    handler: (e: { event: string; payload: unknown }) => void,
  ): Promise<() => unknown>;
  emit(event: string, payload?: unknown): unknown;
}

/** The six operations the screens use. */
export interface Bridge {
  /** Resolves to the installation context; rejects with the shell's failure unchanged. */
  getContext(): Promise<InstallContext>;
  /**
   * Runs one installation, calling `onProgress` with each progress record in arrival order.
   * Resolves to the installed version text; rejects with the core's failure unchanged.
   */
  install(options: Options, onProgress: (progress: InstallProgress) => void): Promise<string>;
  /** Starts the launcher from `dir`; after a successful start the core ends the program. */
  launch(dir: string): Promise<void>;
  /** Resolves to the folder the user chose, or null when the dialog was cancelled. */
  pickFolder(defaultPath: string): Promise<string | null>;
  /** Asks for the window to be minimised; never reports an outcome. */
  minimize(): void;
  /** Asks for the window to be closed; never reports an outcome. */
  close(): void;
}

declare global {
  interface Window {
    __QUELLMAR__?: Shell;
  }
}

// Fire-and-forget: a request nobody waits for must not surface as an unhandled rejection.
function sendAndForget(send: () => unknown): void {
  try {
    const sent = send() as PromiseLike<unknown> | undefined;
    if (sent && typeof sent.then === 'function') sent.then(undefined, () => undefined);
  } catch {
    // A refused window request has no visible effect.
  }
}

/** Calls one of the core's commands, typed by the contract: its name, arguments and answer. */
function call<C extends keyof Commands>(
  shell: Shell,
  command: C,
  ...args: Commands[C]['args']
): Promise<Commands[C]['answer']> {
  return shell.invoke(command, ...args) as Promise<Commands[C]['answer']>;
}

/** Listens to one of the core's events, its payload typed by the contract. */
function listenTo<E extends keyof Events>(
  shell: Shell,
  event: E,
  handler: (payload: Events[E]) => void,
): Promise<() => unknown> {
  return shell.listen(event, (e) => handler(e.payload as Events[E]));
}

/** Returns a bridge that forwards every operation to `shell`; the shell stays owned by the window. */
export function createShellBridge(shell: Shell): Bridge {
  return {
    getContext: () => call(shell, 'get_context'),

    async install(options, onProgress) {
      // Subscribe first and wait for the confirmation, so no report of the coming command is
      // lost. The flag closes the door the moment the command answers, even if the shell's
      // release itself takes a while to arrive.
      let open = true;
      const release = await listenTo(shell, 'install-progress', (progress) => {
        if (open) onProgress(progress);
      });
      try {
        return await call(shell, 'install', { options });
      } finally {
        open = false;
        sendAndForget(release);
      }
    },

    async launch(dir) {
      await call(shell, 'launch', { dir });
    },

    async pickFolder(defaultPath) {
      const chosen = await shell.invoke('dialog.open', {
        directory: true,
        multiple: false,
        defaultPath,
      });
      return typeof chosen === 'string' ? chosen : null;
    },

    minimize: () => sendAndForget(() => shell.invoke('window.minimize')),
    close: () => sendAndForget(() => shell.invoke('window.close')),
  };
}

/** What the preview bridge answers and how long its simulated installation takes. */
export const preview = {
  defaultDir: 'C:\\Users\\Você\\AppData\\Local\\Quellmar',
  latestVersion: '0.9.5',
  downloadBytes: 9_800_000,
  downloadReports: 10,
  reportEveryMs: 180,
  verifyingMs: 400,
  installingMs: 900,
  finishingMs: 300,
  installedVersion: '0.9.5',
  pickedFolder: 'D:\\Jogos\\Quellmar',
} as const;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Returns the bridge used outside the shell: canned answers, a timed installation, no failures. */
export function createPreviewBridge(): Bridge {
  return {
    getContext: () =>
      Promise.resolve({
        defaultDir: preview.defaultDir,
        installed: null,
        latestVersion: preview.latestVersion,
      }),

    async install(_options, onProgress) {
      const total = preview.downloadBytes;
      for (let i = 1; i <= preview.downloadReports; i++) {
        await wait(preview.reportEveryMs);
        onProgress({
          phase: 'downloading',
          doneBytes: (total * i) / preview.downloadReports,
          totalBytes: total,
        });
      }
      onProgress({ phase: 'verifying' });
      await wait(preview.verifyingMs);
      onProgress({ phase: 'installing' });
      await wait(preview.installingMs);
      onProgress({ phase: 'finishing' });
      await wait(preview.finishingMs);
      return preview.installedVersion;
    },

    launch: () => Promise.resolve(),
    pickFolder: () => Promise.resolve(preview.pickedFolder),
    minimize: () => undefined,
    close: () => undefined,
  };
}

/**
 * Returns `bridge` with the context query already under way: it is asked for now, and the first
 * getContext answers with that query; later calls ask afresh. The core's query (registry, release
 * server) then runs while the first frame is being built rather than after it.
 */
export function withContextAsked(bridge: Bridge): Bridge {
  let asked: Promise<InstallContext> | null = bridge.getContext();
  // A failure that arrives before the first getContext takes it is not an unhandled one.
  asked.catch(() => undefined);
  return {
    ...bridge,
    getContext() {
      const answer = asked ?? bridge.getContext();
      asked = null;
      return answer;
    },
  };
}

/** Picks the shell bridge when `scope` carries the shell's object, else the preview bridge. */
export function chooseBridge(scope: { __QUELLMAR__?: Shell | undefined }): Bridge {
  const shell = scope.__QUELLMAR__;
  return shell ? createShellBridge(shell) : createPreviewBridge();
}

/** The bridge of this page, chosen once for its whole life. */
export const bridge: Bridge = chooseBridge(globalThis as { __QUELLMAR__?: Shell });
