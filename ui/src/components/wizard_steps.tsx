// The five wizard steps, each drawn as the body of the step's card (below the eyebrow), and the
// wizard footer. The steps only show state and report edits; the flow lives in the app.
import type { InstallContext, Options } from '../records';
import { shortcutNames, summaryVersion, welcomeNotices } from '../rules';
import { CheckRow, FolderField, NoticeBox } from './controls';

const HIGHLIGHTS = [
  ['Jogue sem complicação', 'Mods, shaders e configs instalados e conferidos para você.'],
  ['Feito para o grupo', 'O mesmo pack para todo mundo, sem "na minha máquina funciona".'],
  ['Sempre atualizado', 'O launcher e o pack se atualizam sozinhos.'],
  ['Um mundo por ano', 'Cada edição ganha a sua própria pasta, artes e trilha.'],
] as const;

export interface StepProps {
  context: InstallContext | null;
  options: Options;
  error: string | null;
  patch: (changes: Partial<Options>) => void;
  browse: () => void;
}

function Welcome({ context }: StepProps) {
  return (
    <>
      <h1>Bem-vindo à Quellmar.</h1>
      <p className="muted">
        O launcher da nossa tradição de Minecraft: instala, atualiza e conserta a quellmar inteira.
      </p>
      <ul className="highlights">
        {HIGHLIGHTS.map(([title, text]) => (
          <li key={title}>
            <strong>{title}</strong>
            <small>{text}</small>
          </li>
        ))}
      </ul>
      {welcomeNotices(context).map((notice) => (
        <NoticeBox key={notice.tone} notice={notice} />
      ))}
    </>
  );
}

function Folder({ options, patch, browse }: StepProps) {
  return (
    <>
      <h1>Onde instalar o launcher?</h1>
      <p className="muted">
        É só o programa, cerca de 30 MB. A pasta do jogo e dos mods você escolhe depois, dentro do
        launcher.
      </p>
      <div className="path-row">
        <FolderField value={options.dir} onChange={(dir) => patch({ dir })} />
        <button type="button" className="btn btn-ghost" onClick={browse}>
          Procurar…
        </button>
      </div>
      <p className="muted small">
        A instalação é só para o seu usuário do Windows e não pede permissão de administrador.
      </p>
    </>
  );
}

function Shortcuts({ options, patch }: StepProps) {
  return (
    <>
      <h1>Atalhos.</h1>
      <p className="muted">Onde você quer encontrar o launcher.</p>
      <CheckRow
        title="Área de trabalho"
        text="Um ícone do bloco de grama ao lado dos seus outros atalhos."
        checked={options.desktopShortcut}
        onChange={(desktopShortcut) => patch({ desktopShortcut })}
      />
      <CheckRow
        title="Menu Iniciar"
        text="Aparece ao buscar por “Quellmar”."
        checked={options.startMenuShortcut}
        onChange={(startMenuShortcut) => patch({ startMenuShortcut })}
      />
    </>
  );
}

function Updates({ options, patch }: StepProps) {
  return (
    <>
      <h1>Atualizações.</h1>
      <p className="muted">
        O launcher se atualiza sozinho ao abrir; isso não dá para desligar, e é o que mantém todo
        mundo na mesma versão.
      </p>
      <CheckRow
        title="Procurar mods novos ao abrir (recomendado)"
        text="Avisa quando o pack tiver mudanças. Você pode alterar depois em Configurações."
        checked={options.checkUpdates}
        onChange={(checkUpdates) => patch({ checkUpdates })}
      />
    </>
  );
}

function Ready({ context, options, error }: StepProps) {
  return (
    <>
      <h1>Tudo pronto.</h1>
      <dl className="summary">
        <div>
          <dt>Versão</dt>
          <dd>{summaryVersion(context)}</dd>
        </div>
        <div>
          <dt>Pasta</dt>
          <dd className="path">{options.dir}</dd>
        </div>
        <div>
          <dt>Atalhos</dt>
          <dd>{shortcutNames(options)}</dd>
        </div>
      </dl>
      {error ? <NoticeBox notice={{ tone: 'error', text: error }} /> : null}
    </>
  );
}

/** The steps' bodies by step index. */
export const STEPS = [Welcome, Folder, Shortcuts, Updates, Ready] as const;

interface FooterProps {
  step: number;
  canAdvance: boolean;
  canInstall: boolean;
  onCancel: () => void;
  onBack: () => void;
  onNext: () => void;
  onInstall: () => void;
}

/** The wizard footer: cancel, a gap, back, and the step's primary button. */
export function WizardFooter(props: FooterProps) {
  const last = props.step === STEPS.length - 1;
  return (
    <footer className="actions">
      <button type="button" className="btn btn-ghost" onClick={props.onCancel}>
        Cancelar
      </button>
      <span className="actions__spacer" />
      <button
        type="button"
        className="btn btn-ghost"
        disabled={props.step === 0}
        onClick={props.onBack}
      >
        Voltar
      </button>
      {last ? (
        <button
          type="button"
          className="btn btn-primary"
          disabled={!props.canInstall}
          onClick={props.onInstall}
        >
          Instalar
        </button>
      ) : (
        <button
          type="button"
          className="btn btn-primary"
          disabled={!props.canAdvance}
          onClick={props.onNext}
        >
          Avançar
        </button>
      )}
    </footer>
  );
}
