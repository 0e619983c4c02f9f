// The actions of an open document: each shows its outcome in the view's message line, reloads
// the document and the list, and on a conflict (409) shows what the document is now.
import { runner, type Action } from '../action';
import type { Message } from '../MessageLine';

/** Opens a document of any kind, with the message to show on it. */
export type OpenDocument = (kind: string, id: number, message?: Message | null) => void;

/**
 * What a conversion does with its reply: opens the document it made (the header under `member`)
 * and says `success` there, since the view that asked is left behind.
 */
export function openMade(onOpen: OpenDocument, kind: string, member: string, success: string) {
  return (reply: unknown) => {
    const header = (reply as Record<string, { id?: number } | undefined> | null)?.[member];
    if (typeof header?.id === 'number') onOpen(kind, header.id, { ok: true, text: success });
  };
}

export type DocumentAct = (
  work: () => Promise<unknown>,
  success: string,
  after?: (reply: unknown) => void,
) => Promise<void>;

/** `reloadAfter: false` for conversions, which open another document and leave this one be. */
export function documentAct(action: Action, reload: () => void, onChanged: () => void) {
  return (reloadAfter = true): DocumentAct => {
    const run = runner(action, reload, { reloadOnSuccess: reloadAfter });
    return (work, success, after) =>
      run(work, success, (reply) => {
        if (reloadAfter) onChanged();
        after?.(reply);
      });
  };
}
