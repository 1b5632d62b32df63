// Small building blocks the wizard's steps use: the check row, the folder field and the notice box.
import { useState } from 'react';

import type { Notice } from '../rules';

interface CheckRowProps {
  title: string;
  text: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/** One clickable box: a click anywhere on the row toggles the box and reports its new state. */
export function CheckRow({ title, text, checked, onChange }: CheckRowProps) {
  return (
    <label className="check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        <strong>{title}</strong>
        <small>{text}</small>
      </span>
    </label>
  );
}

interface FolderFieldProps {
  value: string;
  onChange: (value: string) => void;
}

/**
 * The folder text field. Chromium (and so WebView2) counts every focused text field as
 * :focus-visible, even after a mouse click; the field marks a focus that a pointer gave it, so the
 * style sheet can keep the focus ring for the keyboard. The mark stays while the window itself
 * loses and regains the focus (the field stays the active element then) and goes when the focus
 * moves on.
 */
export function FolderField({ value, onChange }: FolderFieldProps) {
  const [pointerFocus, setPointerFocus] = useState(false);
  return (
    <input
      type="text"
      aria-label="Pasta de instalação"
      spellCheck={false}
      value={value}
      data-pointer-focus={pointerFocus || undefined}
      onPointerDown={() => setPointerFocus(true)}
      onBlur={(e) => {
        if (e.currentTarget !== document.activeElement) setPointerFocus(false);
      }}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

/** A notice paragraph whose tone the style sheet reads from `data-tone`. */
export function NoticeBox({ notice }: { notice: Notice }) {
  return (
    <p className="notice" data-tone={notice.tone}>
      {notice.text}
    </p>
  );
}
