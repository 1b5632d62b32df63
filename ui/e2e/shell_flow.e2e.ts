// The built page in chromium with a scripted stand-in for the shell's bridge object, injected
// before the page's script runs, as the installer window does: a failed installation, a
// cancelled folder dialog and a context from a machine that cannot reach the release server.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { servePageForFile } from './served_page';

interface Scenario {
  context: unknown;
  installFailure?: string;
}

// Runs inside the page. Mirrors the shell's contract: a frozen object whose invoke answers or
// rejects with a string, whose listen resolves to a release function. Every call is logged.
function installFakeShell(scenario: Scenario) {
  const log: string[] = [];
  const listeners = new Map<string, (e: { event: string; payload: unknown }) => void>();
  const send = (event: string, payload: unknown) => listeners.get(event)?.({ event, payload });
  const later = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  (window as unknown as { shellLog: string[] }).shellLog = log;
  (window as unknown as { __QUELLMAR__: unknown }).__QUELLMAR__ = Object.freeze({
    async invoke(cmd: string, args?: object) {
      log.push(`${cmd} ${JSON.stringify(args ?? null)}`);
      switch (cmd) {
        case 'get_context':
          return scenario.context;
        case 'dialog.open':
          return null;
        case 'install':
          send('install-progress', { phase: 'downloading', doneBytes: 262_144, totalBytes: null });
          await later(300);
          if (scenario.installFailure !== undefined) throw scenario.installFailure;
          return '2.0.0';
        default:
          return null;
      }
    },
    async listen(event: string, handler: (e: { event: string; payload: unknown }) => void) {
      log.push(`listen ${event}`);
      await later(50);
      listeners.set(event, handler);
      return () => {
        log.push(`release ${event}`);
        listeners.delete(event);
      };
    },
    emit() {},
  });
}

const served = servePageForFile();

async function openWith(scenario: Scenario): Promise<Page> {
  const page = await served.browser.newPage();
  await page.addInitScript(installFakeShell, scenario);
  await page.goto(served.server.url);
  return page;
}

const click = (page: Page, name: string) => page.getByRole('button', { name, exact: true }).click();
const shellLog = (page: Page) =>
  page.evaluate(() => (window as unknown as { shellLog: string[] }).shellLog);

describe('the page inside a scripted shell', () => {
  it('returns to the last step with the core’s message after a failed installation', async () => {
    const failure = 'a assinatura do download não confere com a chave de publicação';
    const page = await openWith({
      context: {
        defaultDir: 'C:\\Users\\Ana\\AppData\\Local\\Quellmar',
        installed: { version: '1.1.0', location: 'E:\\Jogos\\Quellmar' },
        latestVersion: '1.2.0',
      },
      installFailure: failure,
    });
    await page
      .getByText('A versão 1.1.0 já está instalada. Continuar atualiza para a 1.2.0.')
      .waitFor();
    for (let i = 0; i < 4; i++) await click(page, 'Avançar');
    await click(page, 'Instalar');
    await page.getByText('Baixando… 0,3 MB').waitFor();
    expect(await page.locator('.progress').getAttribute('data-indeterminate')).toBe('true');

    const notice = page.locator('p.notice[data-tone="error"]');
    await notice.waitFor();
    expect(await notice.textContent()).toBe(failure);
    expect(await page.getByText('Etapa 5 de 5').count()).toBe(1);

    await click(page, 'Minimizar');
    await click(page, 'Cancelar');
    const options = {
      dir: 'E:\\Jogos\\Quellmar',
      desktopShortcut: true,
      startMenuShortcut: true,
      checkUpdates: true,
    };
    expect(await shellLog(page)).toEqual([
      'get_context null',
      'listen install-progress',
      `install ${JSON.stringify({ options })}`,
      'release install-progress',
      'window.minimize null',
      'window.close null',
    ]);
    expect(served.browser.errors).toEqual([]);
    await page.close();
  });

  it('keeps the folder when the folder dialog is cancelled', async () => {
    const page = await openWith({
      context: { defaultDir: 'C:\\Users\\Ana\\Quellmar', installed: null, latestVersion: '1.2.0' },
    });
    await click(page, 'Avançar');
    const field = page.getByLabel('Pasta de instalação');
    await field.fill('F:\\Meus Jogos\\Quellmar');
    await click(page, 'Procurar…');
    await expect
      .poll(() => shellLog(page))
      .toContain(
        `dialog.open ${JSON.stringify({ directory: true, multiple: false, defaultPath: 'F:\\Meus Jogos\\Quellmar' })}`,
      );
    expect(await field.inputValue()).toBe('F:\\Meus Jogos\\Quellmar');
    await page.close();
  });

  it('warns that the server is out of reach and installs “the newest available”', async () => {
    const page = await openWith({
      context: { defaultDir: 'C:\\Users\\Ana\\Quellmar', installed: null, latestVersion: null },
    });
    const notice = page.locator('p.notice');
    await notice.waitFor();
    expect(await notice.getAttribute('data-tone')).toBe('error');
    expect(await notice.textContent()).toBe(
      'Não foi possível falar com o servidor. Confira a internet: a instalação baixa o launcher.',
    );
    for (let i = 0; i < 4; i++) await click(page, 'Avançar');
    expect(await page.locator('dl.summary dd').first().textContent()).toBe(
      'a mais recente disponível',
    );
    await click(page, 'Instalar');
    await page.getByText('Launcher 2.0.0 instalado.').waitFor();
    await click(page, 'Abrir o launcher');
    await expect
      .poll(() => shellLog(page))
      .toContain(`launch ${JSON.stringify({ dir: 'C:\\Users\\Ana\\Quellmar' })}`);
    await page.close();
  });
});
