// The print, label, archive and PDF buttons that record screens put in their headers. Each reports
// its outcome through the screen's message line and handles one action at a time.
import { useState, type ReactNode } from 'react';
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

/**
 * One action at a time: while it runs the button is disabled; its outcome (or the failure, put
 * into words by `failureText`) goes to the message line. An outcome of null reports nothing.
 */
function useAction(onMessage: Report, failureText: (failure: unknown) => string) {
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<Message | null>) => {
    setBusy(true);
    try {
      const outcome = await action();
      if (outcome) onMessage(outcome);
    } catch (failure) {
      onMessage({ ok: false, text: failureText(failure) });
    } finally {
      setBusy(false);
    }
  };
  return { busy, run };
}

interface DialogButtonProps {
  icon: ReactNode;
  label: string;
  forLabels: boolean;
  dialogTitle: string;
  onMessage: Report;
  /** What printing on the chosen target does; its outcome goes to the message line. */
  print: (target: PrintTarget, copies: number) => Promise<Message>;
}

/** A button that asks for a printer and the copies, then prints there. */
function DialogButton({
  icon,
  label,
  forLabels,
  dialogTitle,
  onMessage,
  print,
}: DialogButtonProps) {
  const [choosing, setChoosing] = useState(false);
  const { busy, run } = useAction(onMessage, messageOf);
  return (
    <>
      <button type="button" className="btn" disabled={busy} onClick={() => setChoosing(true)}>
        {icon}
        {label}
      </button>
      {choosing && (
        <PrintDialog
          forLabels={forLabels}
          title={dialogTitle}
          onChoose={(target, copies) => {
            setChoosing(false);
            void run(() => print(target, copies));
          }}
          onCancel={() => setChoosing(false)}
        />
      )}
    </>
  );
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
  if (!useCan('printing.job.create', 'pdf.document.create')) return null;
  return (
    <DialogButton
      icon={<PrinterIcon size={16} aria-hidden="true" />}
      label="Stampa"
      forLabels={false}
      dialogTitle={`Stampa ${title}`}
      onMessage={onMessage}
      print={async (target, copies) => {
        const result = await printPdf(
          target,
          await fetchPdf(),
          title,
          sourceApp,
          sourceRef,
          copies,
        );
        return { ok: true, text: `Inviato in stampa: ${result}` };
      }}
    />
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
  if (!useCan('printing.job.create')) return null;
  return (
    <DialogButton
      icon={<Tag size={16} aria-hidden="true" />}
      label="Etichetta"
      forLabels
      dialogTitle={`Etichetta ${title}`}
      onMessage={onMessage}
      print={async (target, copies) => {
        if (target.kind !== 'registered') {
          return { ok: false, text: "Le etichette richiedono un'etichettatrice registrata." };
        }
        const result = await printLabel(
          target.printer,
          sourceKind,
          sourceId,
          { code },
          title,
          copies,
        );
        return { ok: true, text: `Etichetta inviata: ${result}` };
      }}
    />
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
  const { busy, run } = useAction(onMessage, errorText);
  if (!allowed) return null;
  return (
    <button
      type="button"
      className="btn"
      disabled={busy}
      title="Genera il PDF e lo conserva nei documenti dell'oggetto (Nextcloud o archivio del server)"
      onClick={() =>
        void run(async () => {
          await archiveRecordPdf(kind, id);
          return { ok: true, text: 'PDF archiviato nei documenti.' };
        })
      }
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
  const { busy, run } = useAction(onMessage, errorText);
  if (!allowed) return null;
  return (
    <button
      type="button"
      className="btn"
      disabled={busy}
      onClick={() =>
        void run(async () => {
          await downloadRecordPdf(kind, id, fileName);
          return null;
        })
      }
    >
      <FileDown size={16} aria-hidden="true" />
      PDF
    </button>
  );
}
