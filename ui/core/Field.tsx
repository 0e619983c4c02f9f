import type { ReactNode } from 'react';

interface FieldProps {
  label: ReactNode;
  /** The control's id, so that the label points at it. */
  htmlFor?: string;
  hint?: ReactNode;
  /** Columns taken in a four-column form grid. */
  span?: 1 | 2 | 3 | 4;
  children: ReactNode;
}

/** A label, the control and an optional hint line below. */
export function Field({ label, htmlFor, hint, span, children }: FieldProps) {
  return (
    <div className={span ? `field field--span-${span}` : 'field'}>
      <label className="field__label" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {hint && <div className="field__hint">{hint}</div>}
    </div>
  );
}
