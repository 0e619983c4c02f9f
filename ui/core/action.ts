// One action at a time for a view: busy while it runs, and its outcome (or the error text of its
// failure) as the view's message. An outcome that lands after the view closed is dropped.
import { useState } from 'react';
import { ApiError, errorText } from './api';
import type { Message } from './MessageLine';

export interface Action {
  busy: boolean;
  message: Message | null;
  /** A null outcome clears the message line. */
  run: (work: () => Promise<Message | null>) => Promise<void>;
  /** Shows an outcome that came another way (a shared button's report). */
  show: (message: Message | null) => void;
}

export function useAction(open: () => boolean): Action {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const run = async (work: () => Promise<Message | null>) => {
    setBusy(true);
    setMessage(null);
    let outcome: Message | null;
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

/**
 * Runs a request that may meet another user's change: on a conflict (409) `reload` shows the
 * record as it is now, and the refusal goes on to whoever reports it (a form dialog, a runner).
 */
export async function guardConflict<Reply>(
  work: () => Promise<Reply>,
  reload: () => void,
): Promise<Reply> {
  try {
    return await work();
  } catch (failure) {
    if (failure instanceof ApiError && failure.status === 409) reload();
    throw failure;
  }
}

/**
 * Runs one request of a view: `success` (if any) on the message line, or the server's refusal.
 * The view reloads when the request went through, and also on a conflict (409), so that it shows
 * what the record is now instead of the stale copy the user acted on.
 */
export type Runner = <Reply>(
  work: () => Promise<Reply>,
  /** The outcome's text, or what makes it of the reply (a count the server sends back). */
  success?: string | ((reply: Reply) => string),
  after?: (reply: Reply) => void,
) => Promise<void>;

export interface RunnerOptions {
  /** False when the request leaves this view behind (a conversion opens another record). */
  reloadOnSuccess?: boolean;
}

export function runner(
  action: Pick<Action, 'run'>,
  reload: () => void,
  { reloadOnSuccess = true }: RunnerOptions = {},
): Runner {
  return (work, success, after) =>
    action.run(async () => {
      const reply = await guardConflict(work, reload);
      if (reloadOnSuccess) reload();
      after?.(reply);
      if (success === undefined) return null;
      return { ok: true, text: typeof success === 'string' ? success : success(reply) };
    });
}
