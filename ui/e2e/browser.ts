// Starts Debian's chromium for the end-to-end tests: headless, with a throw-away profile and
// without the background services that would reach for the network this machine does not have.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { type BrowserContext, chromium, type Page } from 'playwright-core';

/** The built page: the folder CMake hands over, else the default build output. */
export const distFolder = resolve(
  process.env.QUELLMAR_PAGE_DIST ?? fileURLToPath(new URL('../dist', import.meta.url)),
);

export interface Browser {
  context: BrowserContext;
  /** Texts of console errors and uncaught page errors seen so far. */
  errors: string[];
  newPage(): Promise<Page>;
  close(): Promise<void>;
}

/** Launches chromium with a fresh user-data folder; the caller closes it. */
export async function launchBrowser(): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), 'quellmar-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1120, height: 640 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  const errors: string[] = [];
  return {
    context,
    errors,
    async newPage() {
      const page = await context.newPage();
      page.on('pageerror', (e) => errors.push(e.message));
      page.on('console', (m) => {
        // The browser asks for a favicon the page does not have; that miss is not the page's.
        if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) {
          errors.push(`${m.text()} (${m.location().url})`);
        }
      });
      return page;
    },
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
