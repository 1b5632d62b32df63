// The wizard's choices and the context they start from: asks the bridge for the context once, when
// first drawn, seeds the folder from it, and takes edits and picked folders.
import { useEffect, useState } from 'react';

import type { Bridge } from './bridge';
import type { InstallContext, Options } from './records';
import { initialFolder, pickedFolder } from './rules';

const INITIAL_OPTIONS: Options = {
  dir: '',
  desktopShortcut: true,
  startMenuShortcut: true,
  checkUpdates: true,
};

const ignore = () => undefined;

export interface Choices {
  /** The answer of the context query; null until it arrives, and for good if it fails. */
  context: InstallContext | null;
  options: Options;
  patch: (changes: Partial<Options>) => void;
  /** Opens the folder dialog at the current folder; a cancelled dialog changes nothing. */
  browse: () => void;
}

export function useChoices(bridge: Bridge): Choices {
  const [context, setContext] = useState<InstallContext | null>(null);
  const [options, setOptions] = useState<Options>(INITIAL_OPTIONS);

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

  return { context, options, patch, browse };
}
