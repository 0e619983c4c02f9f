// The print, label, archive and PDF buttons that record screens put in their headers. Each reports
// its outcome through the screen's message line and handles one action at a time.
import { useState } from 'react';
import { Archive, FileDown, Printer as PrinterIcon, Tag } from 'lucide-react';
import { errorText } from '../api';
import type { Message } from '../MessageLine';
import { userCan, useSession } from '../session';
import { archiveRecordPdf, downloadRecordPdf } from './pdf';
import { printLabel, printPdf, type PrintTarget } from './print';
import { PrintDialog } from './PrintDialog';

type Report = (message: Message) => void;

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

function useCan(...codes: string[]): boolean {
  const user = useSession((s) => s.user);
  return codes.every((code) => userCan(user, code));
}

interface PrintButtonProps {
  /** The record's PDF, fetched only once a printer is chosen. */
  fetchPdf: () => Promise<Blob>;
  title: string;
  sourceApp: string;
  sourceRef: string;
  onMessage: Report;
}

/** "Stampa": the record's PDF on a printer the user picks. */
export function PrintButton({
  fetchPdf,
  title,
  sourceApp,
  sourceRef,
  onMessage,
}: PrintButtonProps) {
  const allowed = useCan('printing.job.create', 'pdf.document.create');
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState(false);
  if (!allowed) return null;

  const print = async (target: PrintTarget, copies: number) => {
    setChoosing(false);
    setBusy(true);
    try {
      const result = await printPdf(target, await fetchPdf(), title, sourceApp, sourceRef, copies);
      onMessage({ ok: true, text: `Inviato in stampa: ${result}` });
    } catch (failure) {
      onMessage({ ok: false, text: messageOf(failure) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <button type="button" className="btn" disabled={busy} onClick={() => setChoosing(true)}>
        <PrinterIcon size={16} aria-hidden="true" />
        Stampa
      </button>
      {choosing && (
        <PrintDialog
          forLabels={false}
          title={`Stampa ${title}`}
          onChoose={(target, copies) => void print(target, copies)}
          onCancel={() => setChoosing(false)}
        />
      )}
    </>
  );
}

interface LabelButtonProps {
  sourceKind: string;
  sourceId: number;
  code: string;
  title: string;
  onMessage: Report;
}

/** "Etichetta": the record's label on a registered label printer. */
export function LabelButton({ sourceKind, sourceId, code, title, onMessage }: LabelButtonProps) {
  const allowed = useCan('printing.job.create');
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState(false);
  if (!allowed) return null;

  const print = async (target: PrintTarget, copies: number) => {
    setChoosing(false);
    if (target.kind !== 'registered') {
      onMessage({ ok: false, text: "Le etichette richiedono un'etichettatrice registrata." });
      return;
    }
    setBusy(true);
    try {
      const result = await printLabel(
        target.printer,
        sourceKind,
        sourceId,
        { code },
        title,
        copies,
      );
      onMessage({ ok: true, text: `Etichetta inviata: ${result}` });
    } catch (failure) {
      onMessage({ ok: false, text: messageOf(failure) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <button type="button" className="btn" disabled={busy} onClick={() => setChoosing(true)}>
        <Tag size={16} aria-hidden="true" />
        Etichetta
      </button>
      {choosing && (
        <PrintDialog
          forLabels
          title={`Etichetta ${title}`}
          onChoose={(target, copies) => void print(target, copies)}
          onCancel={() => setChoosing(false)}
        />
      )}
    </>
  );
}

interface RecordPdfProps {
  kind: string;
  id: number;
  onMessage: Report;
}

/** "Archivia": the server renders the record's PDF and files it among its documents. */
export function ArchiveButton({ kind, id, onMessage }: RecordPdfProps) {
  const allowed = useCan('documenti.documento.create', 'pdf.document.create');
  const [busy, setBusy] = useState(false);
  if (!allowed) return null;

  const archive = async () => {
    setBusy(true);
    try {
      await archiveRecordPdf(kind, id);
      onMessage({ ok: true, text: 'PDF archiviato nei documenti.' });
    } catch (failure) {
      onMessage({ ok: false, text: errorText(failure) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <button
      type="button"
      className="btn"
      disabled={busy}
      title="Genera il PDF e lo conserva nei documenti dell'oggetto (Nextcloud o archivio del server)"
      onClick={() => void archive()}
    >
      <Archive size={16} aria-hidden="true" />
      Archivia
    </button>
  );
}

/** "PDF": the record's PDF saved on this machine; only a failure is reported. */
export function PdfButton({
  kind,
  id,
  fileName,
  onMessage,
}: RecordPdfProps & { fileName: string }) {
  const allowed = useCan('pdf.document.create');
  const [busy, setBusy] = useState(false);
  if (!allowed) return null;

  const download = async () => {
    setBusy(true);
    try {
      await downloadRecordPdf(kind, id, fileName);
    } catch (failure) {
      onMessage({ ok: false, text: errorText(failure) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <button type="button" className="btn" disabled={busy} onClick={() => void download()}>
      <FileDown size={16} aria-hidden="true" />
      PDF
    </button>
  );
}
