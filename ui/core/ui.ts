// Which screen the frame shows, and the requests one screen hands to another. Lives as long as the
// page; nothing here is persisted.
import { create } from 'zustand';

/** A composition left for the PDF composer: sections in print order and options over the defaults. */
export interface PdfDraft {
  sections: Array<{ id: string; params: Record<string, string> }>;
  options: Record<string, unknown>;
}

/** What the calendar opens on; an empty request just opens it. */
export interface CalendarRequest {
  eventId?: number;
  occurrenceStart?: string;
  newEvent?: boolean;
  /** year-month-day */
  date?: string;
}

/** A document of another module to open, e.g. { screen: 'sales', kind: 'invoice', id: 7 }. */
export interface DocRequest {
  screen: string;
  kind: string;
  id: number;
}

interface UiState {
  /** A screen id; one the frame does not know shows a "not available" note. */
  screen: string;
  pdfDraft: PdfDraft | null;
  calendarRequest: CalendarRequest | null;
  docRequest: DocRequest | null;
  accountOpen: boolean;
  go: (screen: string) => void;
  openPdf: (draft: PdfDraft) => void;
  openCalendar: (request: CalendarRequest) => void;
  openDoc: (request: DocRequest) => void;
  clearPdfDraft: () => void;
  clearCalendarRequest: () => void;
  clearDocRequest: () => void;
  setAccountOpen: (open: boolean) => void;
}

const INITIAL = {
  screen: 'home',
  pdfDraft: null,
  calendarRequest: null,
  docRequest: null,
  accountOpen: false,
} as const;

export const useUi = create<UiState>()((set) => ({
  ...INITIAL,
  go: (screen) => set({ screen }),
  openPdf: (draft) => set({ pdfDraft: draft, screen: 'pdf' }),
  openCalendar: (request) => set({ calendarRequest: request, screen: 'calendar' }),
  openDoc: (request) => set({ docRequest: request, screen: request.screen }),
  clearPdfDraft: () => set({ pdfDraft: null }),
  clearCalendarRequest: () => set({ calendarRequest: null }),
  clearDocRequest: () => set({ docRequest: null }),
  setAccountOpen: (open) => set({ accountOpen: open }),
}));

/**
 * Back to the state of a fresh start when the frame goes away, so that the next user to sign in
 * starts at home and never receives a request (or an open account dialog) left by the previous one.
 */
export function resetUi(): void {
  useUi.setState(INITIAL);
}
