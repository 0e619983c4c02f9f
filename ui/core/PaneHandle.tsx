import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslate } from './lang';

/** Narrowest list pane, and the room always left to the detail beside it. */
export const PANE_MIN = 220;
export const DETAIL_MIN = 320;

export function paneStorageKey(paneId: string): string {
  return `keldra.pane-width.${paneId}`;
}

/** The stored width of a pane, or null when there is none usable (missing, not a number, too narrow). */
export function storedPaneWidth(paneId: string): number | null {
  let text: string | null;
  try {
    text = localStorage.getItem(paneStorageKey(paneId));
  } catch {
    return null;
  }
  const width = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(width) && width >= PANE_MIN ? width : null;
}

export function clampPaneWidth(width: number, containerWidth: number): number {
  return Math.min(Math.max(width, PANE_MIN), Math.max(PANE_MIN, containerWidth - DETAIL_MIN));
}

function store(paneId: string, width: number | null): void {
  try {
    if (width === null) localStorage.removeItem(paneStorageKey(paneId));
    else localStorage.setItem(paneStorageKey(paneId), String(width));
  } catch {
    // Without storage the width lasts as long as the screen.
  }
}

// The handle is placed right after its pane, in the row that holds the pane and its detail.
function paneOf(handle: HTMLElement | null): HTMLElement | null {
  const pane = handle?.previousElementSibling;
  return pane instanceof HTMLElement ? pane : null;
}

/**
 * Drag to resize the list pane just before the handle; the width is remembered per pane id, a
 * double click forgets it.
 */
export function PaneHandle({ paneId }: { paneId: string }) {
  const t = useTranslate();
  const handle = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const width = storedPaneWidth(paneId);
    const pane = paneOf(handle.current);
    if (width !== null && pane) pane.style.width = `${width}px`;
  }, [paneId]);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    const el = paneOf(handle.current);
    if (!el || e.button !== 0) return;
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = el.getBoundingClientRect().width;
    const container = el.parentElement?.getBoundingClientRect().width ?? 0;
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = 'col-resize';
    body.userSelect = 'none';
    let width = startWidth;

    const onMove = (move: PointerEvent) => {
      width = clampPaneWidth(startWidth + move.clientX - startX, container);
      el.style.width = `${width}px`;
    };
    const onUp = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      store(paneId, Math.round(width));
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
  };

  return (
    <div
      ref={handle}
      className="pane-handle"
      role="separator"
      aria-orientation="vertical"
      title={t('Trascina per ridimensionare · doppio clic per la larghezza predefinita')}
      onPointerDown={onPointerDown}
      onDoubleClick={() => {
        paneOf(handle.current)?.style.removeProperty('width');
        store(paneId, null);
      }}
    />
  );
}
