// The record a form edits, while the screen around it reloads that record on live updates. The
// form sends the version its values were taken from, never a newer one it has not shown: saving
// values typed over an older version is refused with 409 instead of writing over another user's
// change. A form without unsaved edits simply takes the newer record.
import { useState } from 'react';

export interface FormRecord<R> {
  /** The record the form's values come from. */
  base: R;
  /** The version to send with a save. */
  version: number;
  /** The form's key: it changes when the values must be taken afresh from `base`. */
  key: number;
  /** The record shown by the screen moved on while the form holds unsaved edits. */
  stale: boolean;
  /** The user changed a value: newer records no longer replace the form's values. */
  edited: () => void;
  /**
   * The form saved, and the server answered with `version`: the record of that version, once the
   * screen shows it, replaces the values (unless the user is already typing again).
   */
  saved: (version?: number) => void;
  /**
   * The values typed stay, and the version of the record now shown (and of the one the screen
   * reloads next) goes with the next save: after a 409 the user was told of, so that saving again
   * knowingly sends what is typed; after a change the user made elsewhere on the same record.
   */
  adoptNext: () => void;
  /** Leaves the edits and takes the record as the screen shows it now. */
  discard: () => void;
}

interface State<R> {
  seen: R;
  base: R;
  version: number;
  key: number;
  edited: boolean;
  /** After a conflict: the next record that lands gives its version. */
  adopt: boolean;
}

export function useFormRecord<R extends { version: number }>(record: R): FormRecord<R> {
  const [s, setS] = useState<State<R>>(() => ({
    seen: record,
    base: record,
    version: record.version,
    key: 0,
    edited: false,
    adopt: false,
  }));
  // A record that landed since the last drawing, adjusted for before this one is drawn.
  if (record !== s.seen) {
    let next: State<R> = { ...s, seen: record };
    if (!s.edited) {
      if (record.version !== s.base.version) {
        next = { ...next, base: record, version: record.version, key: s.key + 1, adopt: false };
      }
    } else if (s.adopt) {
      next = { ...next, version: record.version, adopt: false };
    }
    setS(next);
  }
  return {
    base: s.base,
    version: s.version,
    key: s.key,
    stale: s.edited && s.seen.version !== s.version,
    edited: () => setS((c) => (c.edited ? c : { ...c, edited: true })),
    saved: (version) =>
      setS((c) => ({ ...c, edited: false, adopt: false, version: version ?? c.version })),
    adoptNext: () => setS((c) => ({ ...c, version: c.seen.version, adopt: true })),
    discard: () =>
      setS((c) => ({
        ...c,
        base: c.seen,
        version: c.seen.version,
        key: c.key + 1,
        edited: false,
        adopt: false,
      })),
  };
}
