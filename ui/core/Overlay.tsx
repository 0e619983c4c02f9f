import { useEffect, useRef, type ReactNode } from 'react';

// Open layers, the latest last: Escape closes only the top one (a question over a dialog).
const layers: object[] = [];

interface OverlayProps {
  onClose: () => void;
  /** Layout of the dimmed layer: centred dialog, palette near the top, drawer on the left. */
  className: string;
  children: ReactNode;
}

/** The dimmed layer under dialogs, the palette and the mobile drawer: Escape and a click on it close. */
export function Overlay({ onClose, className, children }: OverlayProps) {
  // Pressed on the layer itself: a drag that starts inside the panel and ends outside must not close.
  const downOnBackdrop = useRef(false);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    const layer = {};
    layers.push(layer);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && layers[layers.length - 1] === layer) {
        e.stopPropagation();
        close.current();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      layers.splice(layers.indexOf(layer), 1);
      document.removeEventListener('keydown', onKey);
    };
  }, []);

  return (
    <div
      className={className}
      onMouseDown={(e) => (downOnBackdrop.current = e.target === e.currentTarget)}
      onClick={(e) => {
        if (downOnBackdrop.current && e.target === e.currentTarget) onClose();
      }}
    >
      {children}
    </div>
  );
}
