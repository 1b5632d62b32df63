// The installer page's state and flow: the wizard's five steps, the start of the installation and
// the switch to the progress and completion views. Everything outside the page goes through the
// bridge handed in, so the same flow runs in the shell, in the preview and under test.
import { useEffect, useState } from 'react';

import type { Bridge } from './bridge';
import { Frame } from './components/frame';
import { DoneContent, ProgressContent } from './components/outcome_screens';
import { STEPS, WizardFooter } from './components/wizard_steps';
import type { InstallContext, InstallProgress, Options } from './records';
import { failureText, initialFolder, pickedFolder } from './rules';

type View =
  | { kind: 'wizard' }
  | { kind: 'installing'; progress: InstallProgress | null }
  | { kind: 'done'; version: string };

const INITIAL_OPTIONS: Options = {
  dir: '',
  desktopShortcut: true,
  startMenuShortcut: true,
  checkUpdates: true,
};

const ignore = () => undefined;

/** The whole page for one bridge; asks it for the context once, when first drawn. */
export function App({ bridge }: { bridge: Bridge }) {
  const [context, setContext] = useState<InstallContext | null>(null);
  const [step, setStep] = useState(0);
  const [options, setOptions] = useState<Options>(INITIAL_OPTIONS);
  const [view, setView] = useState<View>({ kind: 'wizard' });
  const [error, setError] = useState<string | null>(null);

  const patch = (changes: Partial<Options>) => setOptions((old) => ({ ...old, ...changes }));

  useEffect(() => {
    let drawn = true;
    // A failed query leaves the context null: no notices, and "Avançar" stays disabled.
    bridge.getContext().then((answer) => {
      if (!drawn) return;
      setContext(answer);
      setOptions((old) => ({ ...old, dir: initialFolder(answer) }));
    }, ignore);
    return () => {
      drawn = false;
    };
  }, [bridge]);

  const browse = () => {
    bridge.pickFolder(options.dir).then((chosen) => {
      const dir = pickedFolder(chosen);
      if (dir !== null) patch({ dir });
    }, ignore);
  };

  const install = () => {
    setError(null);
    setView({ kind: 'installing', progress: null });
    bridge
      .install(options, (progress) =>
        // A report can only move the progress screen, never reopen it once the run has answered.
        setView((old) => (old.kind === 'installing' ? { kind: 'installing', progress } : old)),
      )
      .then(
        (version) => setView({ kind: 'done', version }),
        (failure: unknown) => {
          setError(failureText(failure));
          setView({ kind: 'wizard' });
        },
      );
  };

  // Each press starts the launcher once; a failed start leaves the screen as it is.
  const launch = () => void bridge.launch(options.dir).catch(ignore);

  if (view.kind !== 'wizard') {
    return (
      <Frame currentStep={null} onMinimize={bridge.minimize} onClose={bridge.close}>
        {/* One key for both views: completion reuses the progress card, so it does not re-enter. */}
        <section key="outcome" className="card card--center" role="status" aria-live="polite">
          {view.kind === 'installing' ? (
            <ProgressContent progress={view.progress} />
          ) : (
            <DoneContent version={view.version} onClose={bridge.close} onLaunch={launch} />
          )}
        </section>
      </Frame>
    );
  }

  const Step = STEPS[step] ?? STEPS[0];
  return (
    <Frame currentStep={step} onMinimize={bridge.minimize} onClose={bridge.close}>
      {/* A new card per step, so its entry animation plays on every step change. */}
      <section key={`step-${step}`} className="card">
        <p className="eyebrow">{`Etapa ${step + 1} de ${STEPS.length}`}</p>
        <Step context={context} options={options} error={error} patch={patch} browse={browse} />
      </section>
      <WizardFooter
        step={step}
        canAdvance={context !== null}
        canInstall={options.dir.trim() !== ''}
        onCancel={bridge.close}
        onBack={() => setStep((s) => Math.max(0, s - 1))}
        onNext={() => setStep((s) => Math.min(STEPS.length - 1, s + 1))}
        onInstall={install}
      />
    </Frame>
  );
}
