import { useEffect, useId, useRef, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { useTranslate } from './lang';

interface DialogProps {
  title: ReactNode;
  onClose: () => void;
  /** Width of the panel in pixels; each use chooses its own. */
  width?: number;
  footer?: ReactNode;
  children: ReactNode;
}

/** Centred modal panel; Escape and a click outside the panel close it. */
export function Dialog({ title, onClose, width = 520, footer, children }: DialogProps) {
  const t = useTranslate();
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  // Pressed on the backdrop: a drag that starts inside the panel and ends outside must not close it.
  const downOnBackdrop = useRef(false);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        close.current();
      }
    };
    document.addEventListener('keydown', onKey);
    // Keys reach the dialog at once, unless a field inside it took the focus already.
    if (!panel.current?.contains(document.activeElement)) panel.current?.focus();
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(e) => (downOnBackdrop.current = e.target === e.currentTarget)}
      onClick={(e) => {
        if (downOnBackdrop.current && e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={panel}
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        style={{ width }}
      >
        <div className="dialog__head">
          <h2 id={titleId} className="dialog__title">
            {title}
          </h2>
          <button
            type="button"
            className="btn btn--icon"
            title={t('Chiudi (Esc)')}
            aria-label={t('Chiudi')}
            onClick={onClose}
          >
            <X size={18} />
          </button>
        </div>
        <div className="dialog__body">{children}</div>
        {footer && <div className="dialog__foot">{footer}</div>}
      </div>
    </div>
  );
}
