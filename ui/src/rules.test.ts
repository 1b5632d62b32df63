// Tables for the page's pure rules: megabyte form, progress label and ratio, bar width, summary,
// folder picking, welcome notices and failure text.
import { describe, expect, it } from 'vitest';

import type { InstallContext, InstallProgress, Options } from './records';
import {
  barWidth,
  failureText,
  megabytes,
  pickedFolder,
  progressView,
  shortcutNames,
  summaryVersion,
  welcomeNotices,
} from './rules';

describe('the megabyte form', () => {
  it.each([
    [0, '0,0 MB'],
    [980_000, '0,9 MB'],
    [1_048_576, '1,0 MB'],
    [4_900_000, '4,7 MB'],
    [9_800_000, '9,3 MB'],
    [123_456_789, '117,7 MB'],
    [262_144, '0,3 MB'],
    [786_432, '0,8 MB'],
    [262_143, '0,2 MB'],
    [10_485_760_000, '10000,0 MB'],
  ])('shows %i bytes as %s, exact halves rounded up and without digit grouping', (bytes, text) => {
    expect(megabytes(bytes)).toBe(text);
  });

  it('stays exact for counts beyond the safe integers of a double', () => {
    // 2^64 − 1 bytes are 17,592,186,044,415.99999… MiB, which rounds up to the next whole one.
    expect(megabytes(18_446_744_073_709_551_615n)).toBe('17592186044416,0 MB');
  });
});

describe('the progress label and ratio', () => {
  const cases: [string, InstallProgress | null, string, number | null][] = [
    ['no record yet', null, 'Consultando a versão mais recente…', null],
    [
      'a download with a total',
      { phase: 'downloading', doneBytes: 4_900_000, totalBytes: 9_800_000 },
      'Baixando… 4,7 MB de 9,3 MB',
      0.5,
    ],
    [
      'a download without a total',
      { phase: 'downloading', doneBytes: 123_456_789, totalBytes: null },
      'Baixando… 117,7 MB',
      null,
    ],
    [
      'a download whose announced total is zero',
      { phase: 'downloading', doneBytes: 5, totalBytes: 0 },
      'Baixando… 0,0 MB',
      null,
    ],
    [
      'a download past its announced total',
      { phase: 'downloading', doneBytes: 3_145_728, totalBytes: 2_097_152 },
      'Baixando… 3,0 MB de 2,0 MB',
      1.5,
    ],
    ['verifying', { phase: 'verifying' }, 'Conferindo a assinatura do download…', null],
    ['installing', { phase: 'installing' }, 'Instalando o launcher…', null],
    ['finishing', { phase: 'finishing' }, 'Criando atalhos…', null],
  ];

  it.each(cases)('reads right for %s', (_name, record, label, ratio) => {
    expect(progressView(record)).toEqual({ label, ratio });
  });
});

describe('the bar width', () => {
  it.each([
    [0, '0%'],
    [0.004, '0%'],
    [0.005, '1%'],
    [0.285, '29%'],
    [0.5, '50%'],
    [1, '100%'],
    [1.5, '150%'],
  ])('is %d as %s', (ratio, width) => {
    expect(barWidth(ratio)).toBe(width);
  });
});

describe('the summary', () => {
  const options = (desktopShortcut: boolean, startMenuShortcut: boolean): Options => ({
    dir: 'C:\\x',
    desktopShortcut,
    startMenuShortcut,
    checkUpdates: true,
  });

  it.each([
    [false, false, 'Nenhum'],
    [true, false, 'Área de trabalho'],
    [false, true, 'Menu Iniciar'],
    [true, true, 'Área de trabalho e Menu Iniciar'],
  ])('names desktop=%s start-menu=%s shortcuts as %s', (desktop, startMenu, text) => {
    expect(shortcutNames(options(desktop, startMenu))).toBe(text);
  });

  it('announces the newest version, or a stand-in when none is known', () => {
    const context: InstallContext = { defaultDir: 'C:\\', installed: null, latestVersion: '1.2.0' };
    expect(summaryVersion(context)).toBe('1.2.0');
    expect(summaryVersion({ ...context, latestVersion: null })).toBe('a mais recente disponível');
    expect(summaryVersion(null)).toBe('a mais recente disponível');
  });
});

describe('the picked folder', () => {
  it.each([
    ['D:\\Jogos\\Quellmar', 'D:\\Jogos\\Quellmar'],
    ['D:\\Jogos', 'D:\\Jogos\\Quellmar'],
    ['D:\\Jogos\\quellmar', 'D:\\Jogos\\quellmar\\Quellmar'],
    ['D:\\', 'D:\\\\Quellmar'],
    ['D:\\MeuQuellmar', 'D:\\MeuQuellmar'],
    ['D:\\Quellmar\\Jogos', 'D:\\Quellmar\\Jogos\\Quellmar'],
  ])('turns %s into %s', (chosen, dir) => {
    expect(pickedFolder(chosen)).toBe(dir);
  });

  it('keeps the old folder after a cancelled or empty answer', () => {
    expect(pickedFolder(null)).toBeNull();
    expect(pickedFolder('')).toBeNull();
  });
});

describe('the welcome notices', () => {
  const context = (installed: string | null, latestVersion: string | null): InstallContext => ({
    defaultDir: 'C:\\Quellmar',
    installed: installed === null ? null : { version: installed, location: 'E:\\Q' },
    latestVersion,
  });
  const serverDown = {
    tone: 'error',
    text: 'Não foi possível falar com o servidor. Confira a internet: a instalação baixa o launcher.',
  };

  it('are absent before the context arrives and with a fresh install and a reachable server', () => {
    expect(welcomeNotices(null)).toEqual([]);
    expect(welcomeNotices(context(null, '1.2.0'))).toEqual([]);
  });

  it('say a reinstall when the installed version is the newest', () => {
    expect(welcomeNotices(context('1.2.0', '1.2.0'))).toEqual([
      {
        tone: 'ok',
        text: 'A versão 1.2.0 já está instalada e é a mais recente. Continuar reinstala o launcher.',
      },
    ]);
  });

  it('warn of an update when the installed version differs from the newest', () => {
    expect(welcomeNotices(context('1.1.0', '1.2.0'))).toEqual([
      {
        tone: 'warning',
        text: 'A versão 1.1.0 já está instalada. Continuar atualiza para a 1.2.0.',
      },
    ]);
  });

  it('warn and report the unreachable server together, in that order', () => {
    expect(welcomeNotices(context('1.1.0', null))).toEqual([
      {
        tone: 'warning',
        text: 'A versão 1.1.0 já está instalada. Continuar atualiza para a mais recente.',
      },
      serverDown,
    ]);
    expect(welcomeNotices(context(null, null))).toEqual([serverDown]);
  });
});

describe('the failure text', () => {
  it.each([
    ['a message string as it is', 'falha no download: HTTP 404', 'falha no download: HTTP 404'],
    ['an error by its message', new Error('sem rede'), 'sem rede'],
    ['anything else in its string form', 42, '42'],
  ])('gives %s', (_name, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
