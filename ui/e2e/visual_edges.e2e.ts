// What the reference pictures cannot show: motion and reduced motion, long folders, tall cards,
// hover on a disabled button, where text can be selected, and the fallback font of the close
// glyph. Runs the built page in chromium with the scripted shell of visual_shell.ts.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { InstallContext } from '../src/records';
import { servePageForFile } from './served_page';
import { advance, click, openWithShell } from './visual_shell';

const CONTEXT: InstallContext = {
  defaultDir: 'C:\\Users\\Ana\\AppData\\Local\\Quellmar',
  installed: null,
  latestVersion: '1.2.0',
};
const BOTH_NOTICES: InstallContext = {
  defaultDir: CONTEXT.defaultDir,
  installed: { version: '1.1.0', location: CONTEXT.defaultDir },
  latestVersion: null,
};
const LONG_FOLDER = `D:\\${'Jogos\\Minecraft\\Edições\\'.repeat(8)}Quellmar`;

const served = servePageForFile();

type Motion = 'reduce' | 'no-preference';

async function open(context: InstallContext | null, motion: Motion = 'reduce'): Promise<Page> {
  const page = await served.browser.newPage();
  await page.emulateMedia({ reducedMotion: motion });
  await openWithShell(page, served.server.url, { context });
  return page;
}

const box = async (page: Page, selector: string) => {
  const b = await page.locator(selector).first().boundingBox();
  if (!b) throw new Error(`${selector} is not drawn`);
  return b;
};

describe('motion', () => {
  it.each([
    { motion: 'no-preference' as Motion, slides: true },
    { motion: 'reduce' as Motion, slides: false },
  ])('with motion set to $motion, cards slide in and the fill sweeps: $slides', async (c) => {
    const page = await open(CONTEXT, c.motion);
    await click(page, 'Avançar');
    // The new card's entry, read at once: 0.22 s when motion is allowed, next to nothing if not.
    // Its opacity is read two frames later, once even a reduced animation has had a frame to run
    // (a loaded machine may not have started it at once).
    const entry = await page.evaluate(async () => {
      const card = document.querySelector('section.card');
      const timing = card?.getAnimations()[0]?.effect?.getComputedTiming();
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      await frame();
      await frame();
      return { duration: Number(timing?.duration ?? 0), opacity: getComputedStyle(card!).opacity };
    });
    if (c.slides) {
      expect(entry.duration).toBe(220);
    } else {
      expect(entry.duration).toBeLessThan(1);
      expect(entry.opacity).toBe('1');
    }

    await advance(page, 3);
    await click(page, 'Instalar');
    const fill = page.locator('.progress[data-indeterminate="true"] > span');
    await fill.waitFor();
    const positions = new Set<string>();
    for (let i = 0; i < 6; i++) {
      positions.add(await fill.evaluate((el) => getComputedStyle(el).transform));
      await page.waitForTimeout(150);
    }
    if (c.slides) expect(positions.size).toBeGreaterThan(2);
    else expect([...positions]).toEqual(['none']);
    await page.close();
  });

  it('keeps the progress card when the completion screen replaces it, so it does not slide again', async () => {
    const page = await open(CONTEXT, 'no-preference');
    await advance(page, 4);
    await click(page, 'Instalar');
    const card = page.locator('section.card');
    await card.evaluate((el) => el.setAttribute('data-probe', 'progress card'));
    await page.waitForTimeout(300);
    await page.evaluate(() =>
      (window as unknown as { __visual__: { finish(v: string): void } }).__visual__.finish('1.2.0'),
    );
    await page.getByText('Launcher 1.2.0 instalado.').waitFor();
    expect(await card.getAttribute('data-probe')).toBe('progress card');
    // Its entry ran once, before the swap, and was not started again.
    const states = await card.evaluate((el) => el.getAnimations().map((a) => a.playState));
    expect(states).toEqual(['finished']);
    await page.close();
  });
});

describe('layout under pressure', () => {
  it('wraps a long folder inside the summary instead of widening the card', async () => {
    const page = await open(CONTEXT);
    await advance(page, 1);
    await page.getByLabel('Pasta de instalação').fill(LONG_FOLDER);
    await advance(page, 3);
    const card = await box(page, 'section.card');
    const path = await box(page, 'dd.path');
    expect(path.x + path.width).toBeLessThanOrEqual(card.x + card.width - 28);
    expect(path.height).toBeGreaterThan(3 * 12.5);
    expect(
      await page.locator('section.card').evaluate((el) => el.scrollWidth <= el.clientWidth),
    ).toBe(true);
    await page.close();
  });

  it('scrolls a card taller than its column inside itself while the page never moves', async () => {
    const page = await open(BOTH_NOTICES);
    const card = page.locator('section.card');
    expect(await card.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    const before = await box(page, 'section.card');
    await page.mouse.move(before.x + before.width / 2, before.y + before.height / 2);
    await page.mouse.wheel(0, 400);
    await expect.poll(() => card.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    // The card itself stays inside the window, above the footer.
    const footer = await box(page, 'footer.actions');
    expect(before.y + before.height).toBeLessThanOrEqual(footer.y);
    await page.mouse.move(190, 320);
    await page.mouse.wheel(0, 400);
    const page_scroll = await page.evaluate(() => ({
      window: window.scrollY,
      root: document.documentElement.scrollTop,
      body: document.body.scrollTop,
      frame: document.querySelector('.installer')?.scrollTop ?? -1,
      height: document.documentElement.scrollHeight,
    }));
    expect(page_scroll).toEqual({ window: 0, root: 0, body: 0, frame: 0, height: 640 });
    await page.close();
  });
});

describe('folder texts', () => {
  // The first line of the summary's folder text: how many characters it holds, and how many of
  // the monospace stack's characters fit across its width.
  const firstLine = (page: Page) =>
    page.locator('dd.path').evaluate((el) => {
      const text = el.firstChild as Text;
      const range = document.createRange();
      const rectOf = (i: number) => {
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        return range.getBoundingClientRect();
      };
      const top = rectOf(0).top;
      let held = 0;
      while (held < text.length && rectOf(held).top === top) held++;
      const advance = (rectOf(9).right - rectOf(0).left) / 10;
      return { held, fit: Math.floor(el.clientWidth / advance + 0.01) };
    });

  const showFolder = async (folder: string) => {
    const page = await open(CONTEXT);
    await advance(page, 1);
    await page.getByLabel('Pasta de instalação').fill(folder);
    await advance(page, 3);
    return page;
  };

  // The line may end right after any character, punctuation included: a character that usually
  // keeps to its neighbour (a backslash before a letter, an opening bracket) still ends a full
  // line. The folder is shaped so that this character is exactly the last one that fits.
  it.each(['\\', '(', 'A'])(
    'fills the first line of a long folder even when "%s" is the last character that fits',
    async (last) => {
      const measure = await showFolder(`C:${'B'.repeat(200)}`);
      const { fit } = await firstLine(measure);
      await measure.close();
      const page = await showFolder(`C:${'A'.repeat(fit - 3)}${last}${'B'.repeat(100)}`);
      expect(await firstLine(page)).toEqual({ held: fit, fit });
      await page.close();
    },
  );
});

describe('focus ring', () => {
  const RING = 'solid 2px rgb(52, 227, 164)';
  const ringOf = (page: Page, selector: string) =>
    page.locator(selector).evaluate((el) => {
      const s = getComputedStyle(el);
      return s.outlineStyle === 'none'
        ? 'none'
        : `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}`;
    });

  it('rings the folder field reached with the keyboard, not one clicked with the mouse', async () => {
    const page = await open(CONTEXT);
    await advance(page, 1);
    const field = page.getByLabel('Pasta de instalação');
    await field.click();
    await page.keyboard.type('x');
    expect(await ringOf(page, '.path-row input')).toBe('none');

    // Away with the keyboard and back: now the ring shows.
    await page.keyboard.press('Tab');
    expect(await ringOf(page, '.path-row .btn')).toBe(RING);
    await page.keyboard.press('Shift+Tab');
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await ringOf(page, '.path-row input')).toBe(RING);

    await page.close();
  });

  it('rings a button only when it is reached with the keyboard', async () => {
    const page = await open(CONTEXT);
    await click(page, 'Avançar');
    expect(await ringOf(page, 'footer .btn-primary')).toBe('none');
    await page.getByRole('button', { name: 'Voltar', exact: true }).focus();
    await page.keyboard.press('Tab');
    expect(await ringOf(page, 'footer .btn-primary')).toBe(RING);
    await page.close();
  });
});

describe('buttons', () => {
  it('lifts an enabled primary button on hover but leaves a disabled one flat', async () => {
    const waiting = await open(null);
    const disabled = waiting.getByRole('button', { name: 'Avançar' });
    expect(await disabled.isDisabled()).toBe(true);
    await disabled.hover({ force: true });
    const flat = await disabled.evaluate((el) => {
      const s = getComputedStyle(el);
      return { transform: s.transform, shadow: s.boxShadow, cursor: s.cursor };
    });
    expect(flat).toEqual({ transform: 'none', shadow: 'none', cursor: 'not-allowed' });
    await waiting.close();

    const ready = await open(CONTEXT);
    const enabled = ready.getByRole('button', { name: 'Avançar' });
    await enabled.hover();
    expect(await enabled.evaluate((el) => getComputedStyle(el).transform)).toBe(
      'matrix(1, 0, 0, 1, 0, -1)',
    );
    await ready.close();
  });
});

describe('text selection', () => {
  it.each([
    { what: 'the heading', selector: 'section.card h1', selectable: false },
    { what: 'a summary term', selector: 'dl.summary dt', selectable: false },
    { what: 'the step list', selector: 'ol.steps li', selectable: false },
    { what: 'the tagline', selector: '.side__tagline', selectable: false },
    { what: 'a button', selector: 'footer .btn-ghost', selectable: false },
    { what: 'the folder text', selector: 'dd.path', selectable: true },
  ])('$what can be selected: $selectable', async (c) => {
    const page = await open(CONTEXT);
    await advance(page, 4);
    await page.locator(c.selector).first().dblclick();
    const selected = await page.evaluate(() => window.getSelection()?.toString() ?? '');
    expect(selected !== '').toBe(c.selectable);
    await page.close();
  });

  it('lets the folder field select its text', async () => {
    const page = await open(CONTEXT);
    await advance(page, 1);
    const field = page.getByLabel('Pasta de instalação');
    await field.dblclick();
    expect(await field.evaluate((el) => getComputedStyle(el).userSelect)).toBe('text');
    const range = await field.evaluate((el: HTMLInputElement) => [
      el.selectionStart,
      el.selectionEnd,
    ]);
    expect(range[1]).toBeGreaterThan(range[0] ?? 0);
    await page.close();
  });
});

describe('fonts', () => {
  it('draws the close glyph with a system font and the rest of the bar with the page font', async () => {
    const page = await open(CONTEXT);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument');
    const fontsOf = async (selector: string) => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      return fonts.map((f) => f.familyName);
    };
    const close = await fontsOf('.bar button[data-close]');
    expect(close.length).toBeGreaterThan(0);
    for (const family of close) expect(family).not.toMatch(/Outfit|Pixelify/);
    // The platform reports the faces by their own names ("Outfit Thin" for the variable face).
    const minimize = await fontsOf('.bar button:not([data-close])');
    expect(minimize).toHaveLength(1);
    expect(minimize[0]).toMatch(/^Outfit/);
    const tagline = await fontsOf('.side__tagline');
    expect(tagline).toHaveLength(1);
    expect(tagline[0]).toMatch(/^Pixelify Sans/);
    await page.close();
  });
});
