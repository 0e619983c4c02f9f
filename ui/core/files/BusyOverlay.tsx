import { useEffect } from 'react';
import { LoaderCircle } from 'lucide-react';
import { useBusy } from './busy';

// Everything the user could do to the page behind the overlay while an upload runs.
const SWALLOWED = [
  'keydown',
  'keypress',
  'keyup',
  'mousedown',
  'mouseup',
  'click',
  'dblclick',
  'auxclick',
  'pointerdown',
  'pointerup',
  'contextmenu',
] as const;

function swallow(e: Event) {
  e.preventDefault();
  e.stopImmediatePropagation();
}

function blurFocused() {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement) focused.blur();
}

/** Covers the whole window while uploads run, with the label and progress of the latest one. */
export function BusyOverlay() {
  const active = useBusy((s) => s.count > 0);
  const label = useBusy((s) => s.label);
  const progress = useBusy((s) => s.progress);

  useEffect(() => {
    if (!active) return;
    blurFocused();
    // Capture on the window: nothing in the page hears these events first.
    for (const name of SWALLOWED) window.addEventListener(name, swallow, true);
    window.addEventListener('focusin', blurFocused, true);
    return () => {
      for (const name of SWALLOWED) window.removeEventListener(name, swallow, true);
      window.removeEventListener('focusin', blurFocused, true);
    };
  }, [active]);

  if (!active) return null;
  const percent = progress === null ? null : Math.round(progress * 100);
  return (
    <div className="busy" data-testid="busy-overlay">
      <div className="busy__card" role="status" aria-live="polite">
        <LoaderCircle className="busy__spinner" size={28} aria-hidden="true" />
        <p className="busy__label">{label}</p>
        {percent !== null && (
          <>
            <div
              className="busy__bar"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent}
            >
              <div className="busy__fill" style={{ width: `${percent}%` }} />
            </div>
            <p className="busy__step">
              {percent < 100 ? `Invio ${percent}%` : 'Archiviazione sul server…'}
            </p>
          </>
        )}
        <p className="busy__note">Attendere, non chiudere l'applicazione.</p>
      </div>
    </div>
  );
}
