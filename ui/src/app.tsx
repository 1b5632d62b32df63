// The installer page's flow: the wizard's five steps, then the progress and completion views. The
// choices and the installation run keep their own state (use_choices, use_installation); everything
// outside the page goes through the bridge handed in, so the same flow runs in the shell, in the
// preview and under test.
import { useState } from 'react';

import type { Bridge } from './bridge';
import { Frame } from './components/frame';
import { DoneContent, ProgressContent } from './components/outcome_screens';
import { STEPS, WizardFooter } from './components/wizard_steps';
import { useChoices } from './use_choices';
import { useInstallation } from './use_installation';

/** The whole page for one bridge; asks it for the context once, when first drawn. */
export function App({ bridge }: { bridge: Bridge }) {
  const { context, options, patch, browse } = useChoices(bridge);
  const { view, error, install, launch } = useInstallation(bridge, options);
  const [step, setStep] = useState(0);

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
