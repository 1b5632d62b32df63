// The two views that follow the wizard, drawn inside one shared card: the progress screen turns
// the latest progress record into a label and a bar, the completion screen offers the launcher.
import type { InstallProgress } from '../records';
import { barWidth, progressView } from '../rules';

/** The progress screen's card body for the latest record (null before the first). */
export function ProgressContent({ progress }: { progress: InstallProgress | null }) {
  const { label, ratio } = progressView(progress);
  return (
    <>
      <p className="eyebrow">Instalando</p>
      <h1>Preparando o seu launcher.</h1>
      <div className="progress" data-indeterminate={ratio === null ? 'true' : 'false'}>
        <span style={ratio === null ? undefined : { width: barWidth(ratio) }} />
      </div>
      <p className="muted">{label}</p>
    </>
  );
}

interface DoneProps {
  version: string;
  onClose: () => void;
  onLaunch: () => void;
}

/** The completion screen's card body. */
export function DoneContent({ version, onClose, onLaunch }: DoneProps) {
  return (
    <>
      <p className="eyebrow">Concluído</p>
      <h1>{`Launcher ${version} instalado.`}</h1>
      <p className="muted">
        Na primeira abertura ele pergunta onde instalar a quellmar e cuida do resto.
      </p>
      <div className="actions actions--center">
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          Fechar
        </button>
        <button type="button" className="btn btn-primary" onClick={onLaunch}>
          Abrir o launcher
        </button>
      </div>
    </>
  );
}
