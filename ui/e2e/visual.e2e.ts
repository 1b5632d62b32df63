// Screenshots of every view of the built page at the window's 1120 × 640, compared with the
// committed reference pictures in visual-references/. Motion is reduced and animations are
// stopped, so each picture is stable. To accept a deliberate change of the look, run with
// QUELLMAR_UPDATE_REFERENCES=1 and review the new pictures; the pictures of every run are kept
// in QUELLMAR_VISUAL_OUT (default: the system's temporary folder) for comparison by eye.
import { existsSync } from 'node:fs';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';

import type { InstallContext } from '../src/records';
import { distFolder } from './browser';
import { servePageForFile } from './served_page';
import { decodePng, differingShare } from './visual_png';
import { advance, click, fail, finish, openWithShell, report, settled } from './visual_shell';

const REFERENCES = fileURLToPath(new URL('./visual-references/', import.meta.url));
const OUTPUT = process.env.QUELLMAR_VISUAL_OUT ?? join(tmpdir(), 'quellmar-visual');
const UPDATE = process.env.QUELLMAR_UPDATE_REFERENCES === '1';
// Anti-aliasing may move by a shade between runs; a real change moves far more pixels.
const CHANNEL_THRESHOLD = 24;
const MAX_DIFFERING_SHARE = 0.002;

const FRESH: InstallContext = {
  defaultDir: 'C:\\Users\\Ana\\AppData\\Local\\Quellmar',
  installed: null,
  latestVersion: '1.2.0',
};
// An older launcher installed and the release server out of reach: both welcome notices.
const OUTDATED_OFFLINE: InstallContext = {
  defaultDir: 'C:\\Users\\Ana\\AppData\\Local\\Quellmar',
  installed: { version: '1.1.0', location: 'C:\\Users\\Ana\\AppData\\Local\\Quellmar' },
  latestVersion: null,
};

async function startInstall(page: Page) {
  await advance(page, 4);
  await click(page, 'Instalar');
  await page.getByText('Preparando o seu launcher.').waitFor();
}

interface View {
  name: string;
  context: InstallContext;
  reach(page: Page): Promise<void>;
}

const VIEWS: View[] = [
  {
    name: 'welcome',
    context: OUTDATED_OFFLINE,
    reach: (page) => page.locator('.notice[data-tone="error"]').waitFor(),
  },
  { name: 'folder', context: FRESH, reach: (page) => advance(page, 1) },
  { name: 'shortcuts', context: FRESH, reach: (page) => advance(page, 2) },
  { name: 'updates', context: FRESH, reach: (page) => advance(page, 3) },
  {
    name: 'ready-with-error',
    context: FRESH,
    async reach(page) {
      await startInstall(page);
      await fail(page, 'falha no download: a conexão com o servidor foi interrompida');
      await page.locator('.notice[data-tone="error"]').waitFor();
    },
  },
  {
    name: 'progress-determinate',
    context: FRESH,
    async reach(page) {
      await startInstall(page);
      await report(page, { phase: 'downloading', doneBytes: 4_900_000, totalBytes: 9_800_000 });
      await page.getByText('Baixando… 4,7 MB de 9,3 MB').waitFor();
    },
  },
  {
    name: 'progress-indeterminate',
    context: FRESH,
    async reach(page) {
      await startInstall(page);
      await report(page, { phase: 'verifying' });
      await page.getByText('Conferindo a assinatura do download…').waitFor();
    },
  },
  {
    name: 'completion',
    context: FRESH,
    async reach(page) {
      await startInstall(page);
      await finish(page, '1.2.0');
      await page.getByText('Launcher 1.2.0 instalado.').waitFor();
    },
  },
];

const served = servePageForFile();

beforeAll(async () => {
  await mkdir(OUTPUT, { recursive: true });
  if (UPDATE) await mkdir(REFERENCES, { recursive: true });
});

describe('the page build', () => {
  it('holds the page, one script, one style sheet, the three pictures and five font files', async () => {
    const files = await readdir(join(distFolder, 'assets'));
    const kinds = files.map((f) => f.replace(/-[\w-]{8}\./, '.')).sort();
    expect(kinds).toEqual([
      'backdrop.webp',
      'index.css',
      'index.js',
      'logo.png',
      'outfit-latin-ext-wght-normal.woff2',
      'outfit-latin-wght-normal.woff2',
      'pixelify-sans-cyrillic-wght-normal.woff2',
      'pixelify-sans-latin-ext-wght-normal.woff2',
      'pixelify-sans-latin-wght-normal.woff2',
      'side.webp',
    ]);
    expect(existsSync(join(distFolder, 'index.html'))).toBe(true);
  });
});

describe('each view of the page', () => {
  it.each(VIEWS)('looks like its reference picture: $name', async (view) => {
    const page = await served.browser.newPage();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await openWithShell(page, served.server.url, { context: view.context });
    await view.reach(page);
    await settled(page);
    // Park the pointer over the side panel, where nothing reacts to hovering.
    await page.mouse.move(190, 330);
    const shot = await page.screenshot({ animations: 'disabled', caret: 'hide' });
    await page.close();

    const file = `${view.name}.png`;
    await writeFile(join(OUTPUT, file), shot);
    if (UPDATE) await writeFile(join(REFERENCES, file), shot);
    const reference = decodePng(await readFile(join(REFERENCES, file)));
    const share = differingShare(decodePng(shot), reference, CHANNEL_THRESHOLD);
    expect(share, `differs from ${file}; this run's picture is in ${OUTPUT}`).toBeLessThanOrEqual(
      MAX_DIFFERING_SHARE,
    );
  });
});
