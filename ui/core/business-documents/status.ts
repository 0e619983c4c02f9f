// What a status change asks the user before it is sent. The questions come in from outside, so
// that they can be answered in tests without drawing the dialogs.
import {
  askPick,
  askText,
  confirmDialog,
  type ConfirmOptions,
  type PickOptions,
  type TextOptions,
} from '../ask';
import { translate } from '../lang';
import type { Body } from './api';

export interface Ask {
  confirm: (options: ConfirmOptions) => Promise<boolean>;
  text: (options: TextOptions) => Promise<string | null>;
  pick: <Row>(options: PickOptions<Row>) => Promise<string | null>;
}

export const DIALOG_ASK: Ask = { confirm: confirmDialog, text: askText, pick: askPick };

/** A kind's own questions for a move; null stops it, a body goes with the request. */
export type MoreQuestions = (target: string, ask: Ask) => Promise<Body | null>;

/** The body of the move to `target`, or null when the user stopped it. */
export async function statusBody(
  target: string,
  ask: Ask = DIALOG_ASK,
  more?: MoreQuestions,
): Promise<Body | null> {
  if (
    target === 'CANCELLED' &&
    !(await ask.confirm({
      title: translate('Annullare il documento?'),
      message: translate("L'operazione è definitiva."),
      confirmLabel: translate('Annulla il documento'),
      cancelLabel: translate('Non annullare'),
      danger: true,
    }))
  ) {
    return null;
  }
  return more ? more(target, ask) : {};
}
