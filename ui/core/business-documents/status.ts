// What a status change asks the user before it is sent. The confirm and prompt boxes come in from
// outside, so that the questions can be answered in tests.
import type { Body } from './api';

export interface Ask {
  confirm: (question: string) => boolean;
  prompt: (question: string) => string | null;
}

export const BROWSER_ASK: Ask = {
  confirm: (question) => window.confirm(question),
  prompt: (question) => window.prompt(question),
};

/** A kind's own questions for a move; null stops it, a body goes with the request. */
export type MoreQuestions = (target: string, ask: Ask) => Body | null;

/** The body of the move to `target`, or null when the user stopped it. */
export function statusBody(target: string, ask: Ask, more?: MoreQuestions): Body | null {
  if (
    target === 'CANCELLED' &&
    !ask.confirm("Annullare il documento? L'operazione è definitiva.")
  ) {
    return null;
  }
  return more ? more(target, ask) : {};
}
