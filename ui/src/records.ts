// The records that cross between the page and the native core, in the JSON shape the core writes
// and reads. Absent values arrive as null, never as missing members; byte counts are integers.

/** The four choices sent with `install`. */
export interface Options {
  dir: string;
  desktopShortcut: boolean;
  startMenuShortcut: boolean;
  checkUpdates: boolean;
}

/** The launcher already installed for this user, as its uninstall entry records it. */
export interface InstalledLauncher {
  version: string;
  location: string;
}

/** The answer of `get_context`: what the wizard is filled with. */
export interface InstallContext {
  defaultDir: string;
  installed: InstalledLauncher | null;
  latestVersion: string | null;
}

/** The payload of `install-progress`; only `downloading` carries byte counts. */
export type InstallProgress =
  | { phase: 'downloading'; doneBytes: number; totalBytes: number | null }
  | { phase: 'verifying' }
  | { phase: 'installing' }
  | { phase: 'finishing' };
