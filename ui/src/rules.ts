// The page's pure rules: how byte counts, progress records, choices and the installation context
// turn into the texts and numbers the screens show. No React and no bridge here, so each rule can
// be checked on its own with plain tables.
import type { InstallContext, InstallProgress, Options } from './records';

const MEBIBYTE = 1_048_576n;

/**
 * Returns `bytes` in mebibytes with one decimal digit and a decimal comma ("9,3 MB"), exact halves
 * rounded up. Counted in integer tenths with BigInt: dividing in floating point would turn exact
 * halves such as 262,144 bytes (0.25) into 0.2 and loses units above 2^53.
 */
export function megabytes(bytes: number | bigint): string {
  const count = typeof bytes === 'bigint' ? bytes : BigInt(Math.floor(bytes));
  const tenths = (count * 20n + MEBIBYTE) / (2n * MEBIBYTE);
  return `${tenths / 10n},${tenths % 10n} MB`;
}

/** What the progress screen shows for one record: a label and, for a known size, a ratio. */
export interface ProgressView {
  label: string;
  ratio: number | null;
}

/** Returns the label and ratio for the latest progress record (null before the first). */
export function progressView(progress: InstallProgress | null): ProgressView {
  if (progress === null) return { label: 'Consultando a versão mais recente…', ratio: null };
  switch (progress.phase) {
    case 'downloading': {
      const { doneBytes, totalBytes } = progress;
      if (totalBytes === null || totalBytes === undefined || totalBytes === 0) {
        return { label: `Baixando… ${megabytes(doneBytes)}`, ratio: null };
      }
      return {
        label: `Baixando… ${megabytes(doneBytes)} de ${megabytes(totalBytes)}`,
        ratio: doneBytes / totalBytes,
      };
    }
    case 'verifying':
      return { label: 'Conferindo a assinatura do download…', ratio: null };
    case 'installing':
      return { label: 'Instalando o launcher…', ratio: null };
    case 'finishing':
      return { label: 'Criando atalhos…', ratio: null };
  }
}

/**
 * Returns the fill width for `ratio` as a whole percentage, halves rounded up ("50%"); above 1 the
 * width goes past 100% and the track clips it. The product is cut to 12 significant digits first
 * so that binary noise (0.285 × 100 = 28.4999…) does not turn a decimal half into a round-down.
 */
export function barWidth(ratio: number): string {
  const percent = Number((ratio * 100).toPrecision(12));
  return `${Math.floor(percent + 0.5)}%`;
}

/** Returns the chosen shortcuts as the summary names them ("Área de trabalho e Menu Iniciar"). */
export function shortcutNames(options: Options): string {
  const names = [
    ...(options.desktopShortcut ? ['Área de trabalho'] : []),
    ...(options.startMenuShortcut ? ['Menu Iniciar'] : []),
  ];
  return names.length === 0 ? 'Nenhum' : names.join(' e ');
}

/** Returns the version the summary announces: the newest known, or a stand-in without one. */
export function summaryVersion(context: InstallContext | null): string {
  return context?.latestVersion ?? 'a mais recente disponível';
}

/** Returns the folder to install into after the user picked `chosen`, or null to keep the old one. */
export function pickedFolder(chosen: string | null): string | null {
  if (chosen === null || chosen === '') return null;
  // The launcher gets a folder of its own unless the user already picked one named for it.
  return chosen.endsWith('Quellmar') ? chosen : `${chosen}\\Quellmar`;
}

/** Returns the folder the wizard starts with: the installed launcher's, else the default. */
export function initialFolder(context: InstallContext): string {
  return context.installed ? context.installed.location : context.defaultDir;
}

export type Tone = 'ok' | 'warning' | 'error';

export interface Notice {
  tone: Tone;
  text: string;
}

/** Returns the welcome step's notices in display order; none before the context has arrived. */
export function welcomeNotices(context: InstallContext | null): Notice[] {
  if (context === null) return [];
  const notices: Notice[] = [];
  const { installed, latestVersion } = context;
  if (installed) {
    notices.push(
      installed.version === latestVersion
        ? {
            tone: 'ok',
            text: `A versão ${installed.version} já está instalada e é a mais recente. Continuar reinstala o launcher.`,
          }
        : {
            tone: 'warning',
            text: `A versão ${installed.version} já está instalada. Continuar atualiza para a ${latestVersion ?? 'mais recente'}.`,
          },
    );
  }
  if (latestVersion === null) {
    notices.push({
      tone: 'error',
      text: 'Não foi possível falar com o servidor. Confira a internet: a instalação baixa o launcher.',
    });
  }
  return notices;
}

/** Returns the plain text of a failure: a string as it is, an Error's message, else String(x). */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
