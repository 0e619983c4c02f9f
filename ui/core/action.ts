// One action at a time for a view: busy while it runs, and its outcome (or the error text of its
// failure) as the view's message. An outcome that lands after the view closed is dropped.
import { useState } from 'react';
import { errorText } from './api';
import type { Message } from './MessageLine';

export interface Action {
  busy: boolean;
  message: Message | null;
  run: (work: () => Promise<Message>) => Promise<void>;
  /** Shows an outcome that came another way (a shared button's report). */
  show: (message: Message | null) => void;
}

export function useAction(open: () => boolean): Action {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const run = async (work: () => Promise<Message>) => {
    setBusy(true);
    setMessage(null);
    let outcome: Message;
    try {
      outcome = await work();
    } catch (failure) {
      outcome = { ok: false, text: errorText(failure) };
    }
    if (!open()) return;
    setBusy(false);
    setMessage(outcome);
  };
  return { busy, message, run, show: setMessage };
}
