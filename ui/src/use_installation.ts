// The installation run and what follows it: starts `install` with the choices, follows its progress
// reports, and ends on the completion view or back in the wizard with the failure's text.
import { useState } from 'react';

import type { Bridge } from './bridge';
import type { InstallProgress, Options } from './records';
import { failureText } from './rules';

export type View =
  | { kind: 'wizard' }
  | { kind: 'installing'; progress: InstallProgress | null }
  | { kind: 'done'; version: string };

export interface Installation {
  view: View;
  /** The last run's failure text, shown in the wizard; cleared when a new run starts. */
  error: string | null;
  install: () => void;
  /** Starts the installed launcher from the chosen folder. */
  launch: () => void;
}

const ignore = () => undefined;

export function useInstallation(bridge: Bridge, options: Options): Installation {
  const [view, setView] = useState<View>({ kind: 'wizard' });
  const [error, setError] = useState<string | null>(null);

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

  return { view, error, install, launch };
}
