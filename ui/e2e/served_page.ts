// The built page on a loopback server and one chromium, shared by the tests of one file: started
// before its first test and closed after its last.
import { afterAll, beforeAll } from 'vitest';

import { type Browser, distFolder, launchBrowser } from './browser';
import { serveFolder, type StaticServer } from './static_server';

export interface ServedPage {
  server: StaticServer;
  browser: Browser;
}

/** Registers the file's set-up and tear-down; the members are there once its tests run. */
export function servePageForFile(): ServedPage {
  const served = {} as ServedPage;
  beforeAll(async () => {
    served.server = await serveFolder(distFolder);
    served.browser = await launchBrowser();
  });
  afterAll(async () => {
    await served.browser?.close();
    await served.server?.close();
  });
  return served;
}
