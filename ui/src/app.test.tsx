// The page's flow through a bridge whose every answer the test gives by hand: wizard transitions and
// enabled states, folder picking, the installation's views and the error notice's lifecycle.
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

import { App } from './app';
import type { Bridge } from './bridge';
import type { InstallContext, InstallProgress, Options } from './records';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A bridge whose every answer the test gives by hand.
function scriptedBridge() {
  const context = deferred<InstallContext>();
  const runs: {
    options: Options;
    report: (p: InstallProgress) => void;
    answer: ReturnType<typeof deferred<string>>;
  }[] = [];
  const picks: ReturnType<typeof deferred<string | null>>[] = [];
  const bridge = {
    getContext: vi.fn(() => context.promise),
    install: vi.fn((options: Options, report: (p: InstallProgress) => void) => {
      const answer = deferred<string>();
      runs.push({ options, report, answer });
      return answer.promise;
    }),
    launch: vi.fn(() => Promise.reject('o launcher não abriu')),
    pickFolder: vi.fn(() => {
      const pick = deferred<string | null>();
      picks.push(pick);
      return pick.promise;
    }),
    minimize: vi.fn(),
    close: vi.fn(),
  } satisfies Bridge;
  return { bridge, context, runs, picks };
}

const freshContext: InstallContext = {
  defaultDir: 'C:\\Users\\Ana\\AppData\\Local\\Quellmar',
  installed: null,
  latestVersion: '1.2.0',
};

const button = (name: string) => screen.getByRole('button', { name });
const card = () => document.querySelector('section.card') as HTMLElement;
const folderField = () => screen.getByLabelText('Pasta de instalação') as HTMLInputElement;
const summaryValue = (term: string) =>
  screen.getByText(term, { selector: 'dt' }).nextElementSibling?.textContent;

async function startAt(context: InstallContext = freshContext) {
  const script = scriptedBridge();
  const user = userEvent.setup();
  render(<App bridge={script.bridge} />);
  await act(async () => script.context.resolve(context));
  return { ...script, user };
}

async function walkToStep(user: ReturnType<typeof userEvent.setup>, index: number) {
  for (let i = 0; i < index; i++) await user.click(button('Avançar'));
}

describe('the wizard', () => {
  it('shows the welcome step at once but waits for the context before moving on', async () => {
    const { bridge, context } = scriptedBridge();
    render(<App bridge={bridge} />);
    expect(screen.getByText('Etapa 1 de 5')).toBeTruthy();
    expect(screen.getByText('Jogue sem complicação')).toBeTruthy();
    expect(
      screen.getByText('O mesmo pack para todo mundo, sem "na minha máquina funciona".'),
    ).toBeTruthy();
    expect((button('Avançar') as HTMLButtonElement).disabled).toBe(true);
    expect((button('Voltar') as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector('.notice')).toBeNull();

    await act(async () =>
      context.resolve({ ...freshContext, installed: { version: '1.1.0', location: 'E:\\Q' } }),
    );
    expect((button('Avançar') as HTMLButtonElement).disabled).toBe(false);
    expect(document.querySelector('.notice')?.getAttribute('data-tone')).toBe('warning');
    expect(bridge.getContext).toHaveBeenCalledOnce();
  });

  it('starts the folder at the installed launcher, else at the default folder', async () => {
    const fresh = await startAt();
    await walkToStep(fresh.user, 1);
    expect(folderField().value).toBe(freshContext.defaultDir);
    cleanup();

    const update = await startAt({
      ...freshContext,
      installed: { version: '1.0.0', location: 'E:\\Jogos\\Quellmar' },
    });
    await walkToStep(update.user, 1);
    expect(folderField().value).toBe('E:\\Jogos\\Quellmar');
  });

  it('marks the steps done, current and pending and draws a new card on every step change', async () => {
    const { user } = await startAt();
    const states = () =>
      [...document.querySelectorAll('ol.steps li')].map((li) => li.getAttribute('data-state'));
    const current = () =>
      [...document.querySelectorAll('ol.steps li[aria-current="step"]')].map(
        (li) => li.textContent,
      );

    expect(states()).toEqual(['current', 'pending', 'pending', 'pending', 'pending']);
    const first = card();
    await walkToStep(user, 2);
    expect(states()).toEqual(['done', 'done', 'current', 'pending', 'pending']);
    expect(current()).toEqual(['3Atalhos']);
    expect(screen.getByText('Etapa 3 de 5')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Atalhos.');
    const third = card();
    expect(third).not.toBe(first);

    await user.click(button('Voltar'));
    expect(screen.getByText('Etapa 2 de 5')).toBeTruthy();
    expect(card()).not.toBe(third);

    await walkToStep(user, 3);
    expect(screen.getByText('Etapa 5 de 5')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Avançar' })).toBeNull();
    expect(button('Instalar')).toBeTruthy();
  });

  it('patches the folder as typed and enables "Instalar" only for a folder with more than spaces', async () => {
    const { user } = await startAt();
    await walkToStep(user, 1);
    expect(folderField().getAttribute('spellcheck')).toBe('false');
    await user.clear(folderField());
    await user.type(folderField(), '   ');
    await walkToStep(user, 3);
    expect((button('Instalar') as HTMLButtonElement).disabled).toBe(true);
    expect(summaryValue('Pasta')).toBe('   ');

    await user.click(button('Voltar'));
    await user.click(button('Voltar'));
    await user.click(button('Voltar'));
    await user.type(folderField(), 'D:\\Q ');
    await walkToStep(user, 3);
    expect(summaryValue('Pasta')).toBe('   D:\\Q ');
    expect((button('Instalar') as HTMLButtonElement).disabled).toBe(false);
  });

  it('picks a folder through the dialog, adding the product folder where it is missing', async () => {
    const { user, bridge, picks } = await startAt();
    await walkToStep(user, 1);
    const answers: [string | null | Error, string][] = [
      ['D:\\Jogos', 'D:\\Jogos\\Quellmar'],
      [null, 'D:\\Jogos\\Quellmar'],
      [new Error('no dialog'), 'D:\\Jogos\\Quellmar'],
      ['', 'D:\\Jogos\\Quellmar'],
      ['D:\\Jogos\\quellmar', 'D:\\Jogos\\quellmar\\Quellmar'],
    ];
    for (const [answer, dir] of answers) {
      const before = folderField().value;
      await user.click(button('Procurar…'));
      expect(bridge.pickFolder).toHaveBeenLastCalledWith(before);
      const pick = picks.at(-1)!;
      await act(async () => (answer instanceof Error ? pick.reject(answer) : pick.resolve(answer)));
      expect(folderField().value).toBe(dir);
    }
  });

  it('toggles each choice by a click anywhere on its row and sums them up', async () => {
    const { user, bridge, runs } = await startAt({ ...freshContext, latestVersion: null });
    await walkToStep(user, 2);
    await user.click(screen.getByText('Área de trabalho'));
    await user.click(screen.getByText('Aparece ao buscar por “Quellmar”.'));
    await walkToStep(user, 2);
    expect(summaryValue('Atalhos')).toBe('Nenhum');
    expect(summaryValue('Versão')).toBe('a mais recente disponível');
    await user.click(button('Voltar'));
    await user.click(screen.getByRole('checkbox'));
    await user.click(button('Avançar'));
    await user.click(button('Instalar'));
    expect(bridge.install).toHaveBeenCalledOnce();
    expect(runs[0]?.options).toEqual({
      dir: freshContext.defaultDir,
      desktopShortcut: false,
      startMenuShortcut: false,
      checkUpdates: false,
    });
  });

  it('asks the window to close from "Cancelar" and the title bar, and to minimise', async () => {
    const { user, bridge } = await startAt();
    await user.click(button('Cancelar'));
    await user.click(button('Fechar'));
    await user.click(button('Minimizar'));
    expect(bridge.close).toHaveBeenCalledTimes(2);
    expect(bridge.minimize).toHaveBeenCalledOnce();
    expect(document.querySelector('header.bar')?.hasAttribute('data-drag-region')).toBe(true);
    expect(button('Fechar').hasAttribute('data-close')).toBe(true);
    expect(button('Fechar').textContent).toBe('✕');
    expect(button('Minimizar').textContent).toBe('–');
  });
});

describe('the installation', () => {
  it('shows progress, then completion in the same card, and launches on every press', async () => {
    const { user, bridge, runs } = await startAt();
    await walkToStep(user, 4);
    await user.click(button('Instalar'));

    const progressCard = card();
    expect(progressCard.className).toBe('card card--center');
    expect(progressCard.getAttribute('role')).toBe('status');
    expect(progressCard.getAttribute('aria-live')).toBe('polite');
    expect(document.querySelector('footer')).toBeNull();
    const states = [...document.querySelectorAll('ol.steps li')].map((li) =>
      li.getAttribute('data-state'),
    );
    expect(states).toEqual(['done', 'done', 'done', 'done', 'done']);
    expect(document.querySelector('[aria-current]')).toBeNull();

    const bar = () => document.querySelector('.progress') as HTMLElement;
    const fill = () => bar().querySelector('span') as HTMLElement;
    expect(screen.getByText('Consultando a versão mais recente…')).toBeTruthy();
    expect(bar().getAttribute('data-indeterminate')).toBe('true');

    const run = runs[0]!;
    act(() => run.report({ phase: 'downloading', doneBytes: 4_900_000, totalBytes: 9_800_000 }));
    expect(screen.getByText('Baixando… 4,7 MB de 9,3 MB')).toBeTruthy();
    expect(bar().getAttribute('data-indeterminate')).toBe('false');
    expect(fill().style.width).toBe('50%');

    act(() => run.report({ phase: 'verifying' }));
    expect(screen.getByText('Conferindo a assinatura do download…')).toBeTruthy();
    expect(bar().getAttribute('data-indeterminate')).toBe('true');
    expect(fill().style.width).toBe('');

    await user.click(button('Minimizar'));
    expect(bridge.minimize).toHaveBeenCalledOnce();

    await act(async () => run.answer.resolve('1.2.0-rc.1'));
    expect(card()).toBe(progressCard);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(
      'Launcher 1.2.0-rc.1 instalado.',
    );
    expect(screen.getByText('Concluído')).toBeTruthy();

    // A report that straggles in after the answer must not bring the progress screen back.
    act(() => run.report({ phase: 'finishing' }));
    expect(screen.getByText('Concluído')).toBeTruthy();

    await user.click(button('Abrir o launcher'));
    await user.click(button('Abrir o launcher'));
    expect(bridge.launch.mock.calls).toEqual([
      [freshContext.defaultDir],
      [freshContext.defaultDir],
    ]);
    expect((button('Abrir o launcher') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText('Concluído')).toBeTruthy();

    await user.click(within(card()).getByRole('button', { name: 'Fechar' }));
    expect(bridge.close).toHaveBeenCalledOnce();
  });

  it('returns to the last step with the failure, keeps it across steps and clears it on a new try', async () => {
    const { user, runs } = await startAt();
    await walkToStep(user, 4);
    await user.click(button('Instalar'));
    const progressCard = card();
    const failure = 'falha no download: o servidor respondeu 404';
    await act(async () => runs[0]!.answer.reject(failure));

    expect(screen.getByText('Etapa 5 de 5')).toBeTruthy();
    expect(card()).not.toBe(progressCard);
    const notice = () => document.querySelector('.notice');
    expect(notice()?.textContent).toBe(failure);
    expect(notice()?.getAttribute('data-tone')).toBe('error');

    for (let i = 0; i < 4; i++) await user.click(button('Voltar'));
    expect(screen.getByText('Etapa 1 de 5')).toBeTruthy();
    await walkToStep(user, 4);
    expect(notice()?.textContent).toBe(failure);

    await user.click(button('Instalar'));
    expect(runs).toHaveLength(2);
    expect(runs[1]?.options).toEqual(runs[0]?.options);
    await act(async () => runs[1]!.answer.reject(new Error('sem espaço')));
    expect(notice()?.textContent).toBe('sem espaço');
  });

  it('shows no error notice for a failure without text', async () => {
    const { user, runs } = await startAt();
    await walkToStep(user, 4);
    await user.click(button('Instalar'));
    await act(async () => runs[0]!.answer.reject(''));
    expect(screen.getByText('Etapa 5 de 5')).toBeTruthy();
    expect(document.querySelector('.notice')).toBeNull();
  });
});
