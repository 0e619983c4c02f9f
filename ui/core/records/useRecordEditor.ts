// Which record a screen's form shows, and the conflict rule's other half: after a 409 the record
// is read again and the form opens afresh on it, with the server's message; nothing typed before
// survives, and nothing is saved against a version the user has not seen.
import { useRef, useState } from 'react';
import type { Message } from '../MessageLine';

export const RELOADED = 'I dati sono stati ricaricati: rivedi e ripeti la modifica.';

export interface Editing<Row> {
  /** The record edited, or null for a new one. */
  row: Row | null;
  notice: Message | null;
  /** A new value for every opening: the form's key, so that each opening starts afresh. */
  round: number;
}

/**
 * `fresh` reads the record again (null when it is gone); `gone` tells the screen when the record
 * no longer exists after a conflict.
 */
export function useRecordEditor<Row>(
  fresh: (row: Row) => Promise<Row | null>,
  gone: (message: string) => void,
) {
  const [editing, setEditing] = useState<Editing<Row> | null>(null);
  const rounds = useRef(0);
  const open = (row: Row | null, notice: Message | null = null) =>
    setEditing({ row, notice, round: ++rounds.current });
  const close = () => {
    rounds.current++;
    setEditing(null);
  };

  const conflict = async (message: string) => {
    const row = editing?.row ?? null;
    if (row === null) return;
    const round = rounds.current;
    const current = await fresh(row).catch(() => null);
    // The user closed or changed the form meanwhile: that choice stands.
    if (round !== rounds.current) return;
    if (current === null) {
      close();
      gone(message);
    } else {
      open(current, { ok: false, text: `${message} ${RELOADED}` });
    }
  };

  return {
    editing,
    openNew: () => open(null),
    open: (row: Row) => open(row),
    close,
    conflict,
  };
}
