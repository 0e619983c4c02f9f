import { useEffect, useRef, useState } from 'react';
import { ChevronDown } from 'lucide-react';
import { translate, useTranslate } from './lang';
/** [code, label] as the choice lists give them. */
type Pair = readonly [string, string];

interface MultiChoiceProps {
  title: string;
  /** Shown when nothing is chosen. */
  emptyText: string;
  options: readonly Pair[];
  value: readonly string[];
  onChange: (value: string[]) => void;
}

/**
 * "Stati: …" as the button says it: the empty text, one or two labels (the server's, in the
 * interface's language), or how many.
 */
export function choiceText(options: readonly Pair[], value: readonly string[], empty: string) {
  if (value.length === 0) return empty;
  if (value.length > 2) return translate('{n} selezionati', { n: value.length });
  return value.map((code) => labelOf(options, code)).join(', ');
}

function labelOf(options: readonly Pair[], code: string): string {
  const label = options.find(([c]) => c === code)?.[1];
  return label === undefined ? code : translate(label);
}

/** A list filter of check boxes behind a button. */
export function MultiChoice({ title, emptyText, options, value, onChange }: MultiChoiceProps) {
  const t = useTranslate();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const text = choiceText(options, value, emptyText);
  const labels =
    value.length === 0 ? emptyText : value.map((code) => labelOf(options, code)).join(', ');

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const outside = (e: Event) => {
      if (!root.current?.contains(e.target as Node)) close();
    };
    const key = (e: KeyboardEvent) => e.key === 'Escape' && close();
    document.addEventListener('pointerdown', outside);
    // From the next frame on: a scroll that brought the button into view is not the user's.
    const watch = requestAnimationFrame(() => document.addEventListener('scroll', outside, true));
    document.addEventListener('keydown', key);
    window.addEventListener('resize', close);
    return () => {
      cancelAnimationFrame(watch);
      document.removeEventListener('pointerdown', outside);
      document.removeEventListener('scroll', outside, true);
      document.removeEventListener('keydown', key);
      window.removeEventListener('resize', close);
    };
  }, [open]);

  const toggle = (code: string) =>
    onChange(value.includes(code) ? value.filter((c) => c !== code) : [...value, code]);

  return (
    <div className="multi-choice" ref={root}>
      <button
        type="button"
        className="input multi-choice__button"
        title={`${title}: ${labels}`}
        aria-label={title}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {text}
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <div className="multi-choice__menu" role="group" aria-label={title}>
          <div className="row">
            <button
              type="button"
              className="link"
              onClick={() => onChange(options.map(([c]) => c))}
            >
              {t('tutti')}
            </button>
            <button type="button" className="link" onClick={() => onChange([])}>
              {t('azzera')}
            </button>
          </div>
          {options.map(([code, label]) => (
            <label key={code} className="check">
              <input type="checkbox" checked={value.includes(code)} onChange={() => toggle(code)} />
              {t(label)}
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
