// The installer frame drawn around every view: the side panel with the brand, the title bar the
// shell drags the window by, the step list and the content column that holds the view's card.
import type { ReactNode } from 'react';

import logo from '../assets/logo.png';

/** The wizard's steps as the step list names them, in index order. */
export const STEP_NAMES = [
  'Boas-vindas',
  'Local de instalação',
  'Atalhos',
  'Atualizações',
  'Pronto para instalar',
] as const;

interface FrameProps {
  /** The wizard's step index, or null once the wizard has been left (every step is then done). */
  currentStep: number | null;
  onMinimize: () => void;
  onClose: () => void;
  children: ReactNode;
}

function stepState(index: number, current: number | null): 'done' | 'current' | 'pending' {
  if (current === null || index < current) return 'done';
  return index === current ? 'current' : 'pending';
}

/** Draws the frame with `children` in the content column. */
export function Frame({ currentStep, onMinimize, onClose, children }: FrameProps) {
  return (
    <div className="installer">
      <aside className="side">
        <div className="side__brand">
          <img src={logo} width={72} height={72} alt="" />
          <strong>Quellmar</strong>
          <span>Launcher</span>
        </div>
        <p className="side__tagline">Mesmos amigos. Novas aventuras.</p>
      </aside>

      <header className="bar" data-drag-region="">
        <button type="button" aria-label="Minimizar" onClick={onMinimize}>
          –
        </button>
        <button type="button" aria-label="Fechar" data-close="" onClick={onClose}>
          ✕
        </button>
      </header>

      <ol className="steps" aria-label="Etapas">
        {STEP_NAMES.map((name, index) => {
          const state = stepState(index, currentStep);
          return (
            <li
              key={name}
              data-state={state}
              aria-current={state === 'current' ? 'step' : undefined}
            >
              <span>{index + 1}</span>
              {name}
            </li>
          );
        })}
      </ol>

      <main className="content">{children}</main>
    </div>
  );
}
