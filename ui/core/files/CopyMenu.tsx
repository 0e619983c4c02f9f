import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { columnText, copyText, rowText, tableText } from './copy';

/** Room kept between the menu and the window's edges. */
const MARGIN = 4;
const NOTE_MS = 1800;

interface Target {
  x: number;
  y: number;
  selection: string;
  row: HTMLTableRowElement | null;
  cell: HTMLTableCellElement | null;
  table: HTMLTableElement | null;
}

/** Fields keep the web view's own menu (spelling, paste). */
function isEditable(el: Element | null): boolean {
  if (!el) return false;
  if (el.closest('input, textarea, select')) return true;
  return el instanceof HTMLElement && el.isContentEditable;
}

function targetOf(e: MouseEvent): Target {
  const el = e.target instanceof Element ? e.target : null;
  const cell = el?.closest<HTMLTableCellElement>('td, th') ?? null;
  return {
    x: e.clientX,
    y: e.clientY,
    selection: window.getSelection()?.toString() ?? '',
    row: el?.closest('tr') ?? null,
    cell,
    table: el?.closest('table') ?? null,
  };
}

/** The page's right-click menu: reload, and copying the selection or what a table shows. */
export function CopyMenu() {
  const [target, setTarget] = useState<Target | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const menu = useRef<HTMLDivElement>(null);
  const noteTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const onContextMenu = (e: MouseEvent) => {
      if (isEditable(e.target instanceof Element ? e.target : null)) {
        setTarget(null);
        return;
      }
      e.preventDefault();
      setTarget(targetOf(e));
    };
    const close = () => setTarget(null);
    const onClick = (e: MouseEvent) => {
      // A click on an entry runs it first; the entry closes the menu itself.
      if (!(e.target instanceof Node && menu.current?.contains(e.target))) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    document.addEventListener('contextmenu', onContextMenu);
    document.addEventListener('click', onClick, true);
    document.addEventListener('keydown', onKey);
    window.addEventListener('scroll', close, true);
    window.addEventListener('resize', close);
    window.addEventListener('blur', close);
    return () => {
      document.removeEventListener('contextmenu', onContextMenu);
      document.removeEventListener('click', onClick, true);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('resize', close);
      window.removeEventListener('blur', close);
    };
  }, []);

  useEffect(
    () => () => {
      if (noteTimer.current !== null) clearTimeout(noteTimer.current);
    },
    [],
  );

  // Inside the window: measured once drawn, moved before the browser paints it.
  useLayoutEffect(() => {
    const el = menu.current;
    if (!el || !target) return;
    const { width, height } = el.getBoundingClientRect();
    const left = Math.max(MARGIN, Math.min(target.x, window.innerWidth - width - MARGIN));
    const top = Math.max(MARGIN, Math.min(target.y, window.innerHeight - height - MARGIN));
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
  }, [target]);

  const show = (text: string) => {
    if (noteTimer.current !== null) clearTimeout(noteTimer.current);
    setNote(text);
    noteTimer.current = setTimeout(() => setNote(null), NOTE_MS);
  };

  const copy = (text: string, done: string) => {
    setTarget(null);
    void copyText(text).then((ok) => show(ok ? done : 'Copia non riuscita.'));
  };

  const { row, cell, table } = target ?? { row: null, cell: null, table: null };
  return (
    <>
      {target && (
        <div
          ref={menu}
          className="context-menu"
          role="menu"
          style={{ left: target.x, top: target.y }}
          onContextMenu={(e) => e.preventDefault()}
        >
          <button
            type="button"
            role="menuitem"
            className="context-menu__item"
            onClick={() => window.location.reload()}
          >
            Aggiorna il client
          </button>
          <div className="context-menu__separator" role="separator" />
          {target.selection !== '' && (
            <button
              type="button"
              role="menuitem"
              className="context-menu__item"
              onClick={() => copy(target.selection, 'Selezione copiata negli appunti.')}
            >
              Copia la selezione
            </button>
          )}
          <button
            type="button"
            role="menuitem"
            className="context-menu__item"
            disabled={!row}
            onClick={() => row && copy(rowText(row), 'Riga copiata negli appunti.')}
          >
            Copia la riga
          </button>
          <button
            type="button"
            role="menuitem"
            className="context-menu__item"
            disabled={!cell || !table}
            onClick={() =>
              cell && table && copy(columnText(table, cell), 'Colonna copiata negli appunti.')
            }
          >
            Copia la colonna
          </button>
          <button
            type="button"
            role="menuitem"
            className="context-menu__item"
            disabled={!table}
            onClick={() => table && copy(tableText(table), 'Tabella copiata negli appunti.')}
          >
            Copia l'intera tabella
          </button>
        </div>
      )}
      {note && (
        <div className="copy-note" role="status">
          {note}
        </div>
      )}
    </>
  );
}
