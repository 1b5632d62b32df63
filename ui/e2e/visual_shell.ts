// A scripted stand-in for the shell's bridge object for the visual tests: injected before the
// page's script runs, it answers get_context with the scenario's context and holds every
// installation until the test says how it goes, so each screen can be reached and held still.
import type { Page } from 'playwright-core';

import type { InstallContext, InstallProgress } from '../src/records';

export interface Scenario {
  /** The context get_context answers with; null keeps the query pending for ever. */
  context: InstallContext | null;
}

interface Control {
  progress(record: InstallProgress): void;
  finish(version: string): void;
  fail(message: string): void;
}

// Runs inside the page, so it may use nothing from this module's scope.
function installShell(scenario: Scenario) {
  const listeners = new Map<string, (e: { event: string; payload: unknown }) => void>();
  let settle: { resolve(v: unknown): void; reject(e: unknown): void } | null = null;
  const control: Control = {
    progress: (payload) =>
      listeners.get('install-progress')?.({ event: 'install-progress', payload }),
    finish: (version) => settle?.resolve(version),
    fail: (message) => settle?.reject(message),
  };
  (window as unknown as { __visual__: Control }).__visual__ = control;
  (window as unknown as { __QUELLMAR__: unknown }).__QUELLMAR__ = Object.freeze({
    invoke(cmd: string) {
      switch (cmd) {
        case 'get_context':
          return scenario.context === null
            ? new Promise(() => undefined)
            : Promise.resolve(scenario.context);
        case 'install':
          return new Promise((resolve, reject) => {
            settle = { resolve, reject };
          });
        default:
          return Promise.resolve(null);
      }
    },
    listen(event: string, handler: (e: { event: string; payload: unknown }) => void) {
      listeners.set(event, handler);
      return Promise.resolve(() => listeners.delete(event));
    },
    emit() {},
  });
}

/** Opens the page at `url` with the stand-in shell for `scenario`, fonts and images loaded. */
export async function openWithShell(page: Page, url: string, scenario: Scenario): Promise<void> {
  await page.addInitScript(installShell, scenario);
  await page.goto(url, { waitUntil: 'networkidle' });
  await page.locator('section.card').waitFor();
  await settled(page);
}

/** Waits for the fonts and for the frame's background pictures to be decoded. */
export async function settled(page: Page): Promise<void> {
  await page.evaluate(async () => {
    await document.fonts.ready;
    const urls = [document.querySelector('.installer'), document.querySelector('.side')]
      .map((el) => (el ? getComputedStyle(el).backgroundImage : ''))
      .flatMap((bg) => [...bg.matchAll(/url\("([^"]+)"\)/g)].map((m) => m[1] ?? ''));
    await Promise.all(
      urls.map((src) => {
        const img = new Image();
        img.src = src;
        return img.decode();
      }),
    );
  });
}

export const click = (page: Page, name: string) =>
  page.getByRole('button', { name, exact: true }).click();

/** Presses "Avançar" `times` times. */
export async function advance(page: Page, times: number): Promise<void> {
  for (let i = 0; i < times; i++) await click(page, 'Avançar');
}

/** Sends one progress record to the running installation. */
export const report = (page: Page, record: InstallProgress) =>
  page.evaluate(
    (r) => (window as unknown as { __visual__: Control }).__visual__.progress(r),
    record,
  );

/** Ends the running installation with a version. */
export const finish = (page: Page, version: string) =>
  page.evaluate(
    (v) => (window as unknown as { __visual__: Control }).__visual__.finish(v),
    version,
  );

/** Ends the running installation with a failure message. */
export const fail = (page: Page, message: string) =>
  page.evaluate((m) => (window as unknown as { __visual__: Control }).__visual__.fail(m), message);
