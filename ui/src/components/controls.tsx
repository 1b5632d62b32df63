// Small building blocks the wizard's steps share: the check row and the notice box.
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

/** A notice paragraph whose tone the style sheet reads from `data-tone`. */
export function NoticeBox({ notice }: { notice: Notice }) {
  return (
    <p className="notice" data-tone={notice.tone}>
      {notice.text}
    </p>
  );
}
