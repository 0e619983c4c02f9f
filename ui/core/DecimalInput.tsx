// The one input for decimals: a text box (a number box cannot hold "4,20") that reads the Italian
// and the plain forms. A text it cannot read is marked invalid, so that its form is not submitted,
// and the reason shows under the box once the user leaves it or tries to save.
import { useEffect, useId, useRef, useState, type InputHTMLAttributes } from 'react';
import { useTranslate } from './lang';
import { decimalProblem, type Reading } from './numbers';

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'onChange'>;

interface DecimalInputProps extends InputProps {
  value: string;
  onChange: (text: string) => void;
  /** Coordinates never group thousands. */
  reading?: Reading;
}

export function DecimalInput({
  value,
  onChange,
  onBlur,
  onInvalid,
  reading = 'amount',
  ...rest
}: DecimalInputProps) {
  useTranslate();
  const ref = useRef<HTMLInputElement>(null);
  const [shown, setShown] = useState(false);
  const errorId = useId();
  const problem = decimalProblem(value, reading);
  useEffect(() => {
    ref.current?.setCustomValidity(problem ?? '');
  }, [problem]);
  const visible = shown && problem !== null;
  return (
    <>
      <input
        {...rest}
        ref={ref}
        type="text"
        inputMode="decimal"
        value={value}
        aria-invalid={visible || undefined}
        aria-describedby={visible ? errorId : rest['aria-describedby']}
        onChange={(e) => onChange(e.target.value)}
        onBlur={(e) => {
          setShown(true);
          onBlur?.(e);
        }}
        onInvalid={(e) => {
          // The message goes under the box, not in the browser's bubble.
          e.preventDefault();
          setShown(true);
          onInvalid?.(e);
        }}
      />
      {visible && (
        <p id={errorId} className="msg msg--error" role="alert">
          {problem}
        </p>
      )}
    </>
  );
}
