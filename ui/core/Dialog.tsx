import { useEffect, useId, useRef, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { useTranslate } from './lang';
import { Overlay } from './Overlay';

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

  useEffect(() => {
    // Keys reach the dialog at once, unless a field inside it took the focus already.
    if (!panel.current?.contains(document.activeElement)) panel.current?.focus();
  }, []);

  return (
    <Overlay className="dialog-backdrop" onClose={onClose}>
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
    </Overlay>
  );
}
