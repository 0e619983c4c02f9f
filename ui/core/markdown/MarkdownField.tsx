import { useState } from 'react';
import { Markdown } from './Markdown';

interface MarkdownFieldProps {
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  rows?: number;
  placeholder?: string;
  autoFocus?: boolean;
  required?: boolean;
  /** For the label that names the field. */
  id?: string;
}

/** The notes text area, with a preview of what the Markdown subset makes of it. */
export function MarkdownField({
  value,
  onChange,
  disabled,
  rows = 3,
  placeholder,
  autoFocus,
  required,
  id,
}: MarkdownFieldProps) {
  const [preview, setPreview] = useState(false);
  return (
    <div className="md-field">
      <button type="button" className="md-field__switch link" onClick={() => setPreview(!preview)}>
        {preview ? 'Modifica' : 'Anteprima'}
      </button>
      {preview ? (
        <div
          className="md-field__preview"
          style={{ maxHeight: `${Math.max(rows, 3) * 1.6 + 2}rem` }}
          data-testid="markdown-preview"
        >
          {value.trim() === '' ? (
            <span className="text-muted">Nessun testo.</span>
          ) : (
            <Markdown text={value} />
          )}
        </div>
      ) : (
        <textarea
          id={id}
          className="input md-field__area"
          value={value}
          rows={rows}
          placeholder={placeholder}
          autoFocus={autoFocus}
          required={required}
          disabled={disabled}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
      <div
        className="md-field__hint"
        title="# titolo · **grassetto** · *corsivo* · - elenco · | a | b | tabella"
      >
        Markdown: **grassetto**, *corsivo*, - elenchi, # titoli, | tabelle |
      </div>
    </div>
  );
}
