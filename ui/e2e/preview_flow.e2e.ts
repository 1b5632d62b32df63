// The built page in chromium, outside the shell: the preview bridge walks it from the welcome step
// to the completion screen with the simulated installation's timings.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { servePageForFile } from './served_page';

const served = servePageForFile();

const click = (page: Page, name: string) => page.getByRole('button', { name, exact: true }).click();

describe('the page in preview mode', () => {
  it('loads as one document with hashed assets and an empty root filled by the script', async () => {
    const page = await served.browser.newPage();
    await page.goto(served.server.url);
    expect(await page.title()).toBe('Instalar Quellmar');
    expect(await page.getAttribute('html', 'lang')).toBe('pt-BR');
    await page.getByText('Etapa 1 de 5').waitFor();
    const assets = served.server.requests.filter((p) => p !== '/' && p !== '/favicon.ico');
    expect(assets.length).toBeGreaterThan(0);
    for (const path of assets) expect(path).toMatch(/^\/assets\/[\w.-]+-[\w-]{8}\.\w+$/);
    expect(await page.locator('.side__brand img').getAttribute('src')).toMatch(/^\/assets\//);
    await page.close();
  });

  it('walks from the welcome step to the completion screen with the simulated timings', async () => {
    const page = await served.browser.newPage();
    await page.goto(served.server.url);

    await page.getByText('Bem-vindo à Quellmar.').waitFor();
    // Outside the shell the window buttons do nothing and the page stays usable.
    await click(page, 'Minimizar');
    await click(page, 'Fechar');
    await click(page, 'Cancelar');

    await click(page, 'Avançar');
    const field = page.getByLabel('Pasta de instalação');
    expect(await field.inputValue()).toBe('C:\\Users\\Você\\AppData\\Local\\Quellmar');
    await click(page, 'Procurar…');
    await expect.poll(() => field.inputValue()).toBe('D:\\Jogos\\Quellmar');

    await click(page, 'Avançar');
    await page.getByText('Área de trabalho', { exact: true }).click();
    await click(page, 'Avançar');
    await click(page, 'Avançar');
    await page.getByText('Tudo pronto.').waitFor();
    const summary = await page.locator('dl.summary dd').allTextContents();
    expect(summary).toEqual(['0.9.5', 'D:\\Jogos\\Quellmar', 'Menu Iniciar']);

    // Record every label and bar state the progress card goes through.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      new MutationObserver(() => {
        const label = document.querySelector('section.card p.muted')?.textContent ?? '';
        const bar = document.querySelector('.progress');
        const entry = `${label} | ${bar?.getAttribute('data-indeterminate')} ${
          (bar?.firstElementChild as HTMLElement | null)?.style.width ?? ''
        }`;
        if (bar && seen.at(-1) !== entry) seen.push(entry);
      }).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
      });
    });

    const started = Date.now();
    await click(page, 'Instalar');
    await page.getByText('Launcher 0.9.5 instalado.').waitFor({ timeout: 25_000 });
    const elapsed = Date.now() - started;
    expect(elapsed).toBeGreaterThanOrEqual(3_300);
    expect(elapsed).toBeLessThan(20_000);

    const seen = await page.evaluate(() => (window as unknown as { seen: string[] }).seen);
    expect(seen).toContain('Consultando a versão mais recente… | true ');
    expect(seen).toContain('Baixando… 0,9 MB de 9,3 MB | false 10%');
    expect(seen).toContain('Baixando… 8,4 MB de 9,3 MB | false 90%');
    expect(seen).toContain('Conferindo a assinatura do download… | true ');
    expect(seen).toContain('Instalando o launcher… | true ');
    expect(seen).toContain('Criando atalhos… | true ');

    const states = await page
      .locator('ol.steps li')
      .evaluateAll((items) => items.map((li) => li.getAttribute('data-state')));
    expect(states).toEqual(['done', 'done', 'done', 'done', 'done']);
    await click(page, 'Abrir o launcher');
    await page.getByText('Concluído').waitFor();
    expect(served.browser.errors).toEqual([]);
    await page.close();
  });
});
