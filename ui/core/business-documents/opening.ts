// Opening a document of a tabbed documents screen on request: from another screen (the history,
// the home, a work order) through `openDoc`, or from this screen after a conversion.
import { useEffect, useState } from 'react';
import type { ScreenTab } from '../TabbedScreen';
import type { Message } from '../MessageLine';
import { useUi, type DocRequest } from '../ui';

/** Which document to open, once: a new request (or a tab click) replaces it. */
export interface Opening {
  id: number;
  round: number;
  /** What made it, said on the opened document (the view that made it is gone). */
  message: Message | null;
}

/**
 * `screen` is the screen's id in `openDoc` requests, `tabOfKind` maps a document kind to the tab
 * that lists it. Returns the document to open, `open` for the screen's own conversions (with the
 * message to show on the document they made) and
 * `chooseTab` for a tab click, which forgets the document asked before.
 */
export function useDocumentOpening(
  screen: string,
  tabOfKind: Readonly<Record<string, string>>,
  tabs: readonly ScreenTab[],
  choose: (tab: string) => void,
) {
  const request = useUi((s) => s.docRequest);
  const [opening, setOpening] = useState<Opening | null>(null);
  const [taken, setTaken] = useState<DocRequest | null>(null);

  const open = (kind: string, id: number, message: Message | null = null) => {
    const tab = tabOfKind[kind];
    if (!tab || !tabs.some((t) => t.id === tab)) return;
    choose(tab);
    setOpening((o) => ({ id, round: (o?.round ?? 0) + 1, message }));
  };

  // Taken once, then cleared, so that coming back to this screen later does not open it again.
  if (request && request.screen === screen && request !== taken) {
    setTaken(request);
    open(request.kind, request.id);
  }
  useEffect(() => {
    if (taken && useUi.getState().docRequest === taken) useUi.getState().clearDocRequest();
  }, [taken]);

  const chooseTab = (tab: string) => {
    setOpening(null);
    choose(tab);
  };

  return { opening, open, chooseTab };
}
