import { useEffect, useId, useRef, useState } from 'react';
import { FileUp } from 'lucide-react';
import { useAction } from '../action';
import { errorText } from '../api';
import { confirmDialog } from '../ask';
import { Dialog } from '../Dialog';
import { translate } from '../lang';
import { MessageLine, type Message } from '../MessageLine';
import { downloadFile, importSheet, type ImportResult } from './transfer';

/** Refused rows listed in the dialog; the rest are only counted. */
const ERRORS_SHOWN = 200;

export function importMessage(result: ImportResult, dryRun: boolean): Message {
  if (result.missing_columns.length > 0) {
    return {
      ok: false,
      text: `Colonne mancanti: ${result.missing_columns.join(', ')}. Usa il modello.`,
    };
  }
  const errors = result.errors.length;
  const text = dryRun
    ? `Verifica: ${result.created} righe valide, ${errors} con errori su ${result.rows}.`
    : `Importate ${result.created} righe, ${errors} errori su ${result.rows}.`;
  return { ok: errors === 0, text };
}

interface ImportDialogProps {
  kind: string;
  label: string;
  onClose: () => void;
  /** Called after every real import, whatever its errors. */
  onImported: () => void;
}

export function ImportDialog({ kind, label, onClose, onImported }: ImportDialogProps) {
  const [file, setFile] = useState<File | null>(null);
  const [result, setResult] = useState<ImportResult | null>(null);
  const fileId = useId();
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );
  const action = useAction(() => open.current);

  const run = async (dryRun: boolean) => {
    if (!file) return;
    if (
      !dryRun &&
      !(await confirmDialog({ title: 'Importare le righe valide?', confirmLabel: 'Importa' }))
    ) {
      return;
    }
    await action.run(async () => {
      const reply = await importSheet(kind, file, dryRun);
      if (!dryRun) onImported();
      if (open.current) setResult(reply);
      return importMessage(reply, dryRun);
    });
  };

  const template = () =>
    downloadFile(`/import/${kind}/template.xlsx`, `modello-${kind}.xlsx`).catch(
      (failure: unknown) => open.current && action.show({ ok: false, text: errorText(failure) }),
    );

  // Missing columns say it all: the counts of such a run mean nothing.
  const errors = result && result.missing_columns.length === 0 ? result.errors : [];
  return (
    <Dialog
      title={`Importa ${label} da Excel`}
      width={640}
      onClose={onClose}
      footer={
        <button type="button" className="btn" onClick={onClose}>
          Chiudi
        </button>
      }
    >
      <div className="stack">
        <p className="import__steps">
          1. Scarica il{' '}
          <button type="button" className="link link--strong" onClick={() => void template()}>
            modello
          </button>{' '}
          (intestazioni + riga di esempio). 2. Compila il foglio. 3. <em>Verifica</em> per vedere
          gli errori senza scrivere nulla. 4. <em>Importa</em>: le righe valide vengono create (una
          transazione per riga, tutto nel registro), quelle con errori restano elencate qui.
        </p>
        <div className="row">
          <input
            id={fileId}
            type="file"
            accept=".xlsx"
            aria-label="File Excel"
            onChange={(e) => {
              setFile(e.target.files?.[0] ?? null);
              setResult(null);
              action.show(null);
            }}
          />
        </div>
        <div className="row">
          <button
            type="button"
            className="btn"
            disabled={!file || action.busy}
            onClick={() => void run(true)}
          >
            Verifica
          </button>
          <button
            type="button"
            className="btn btn--primary"
            disabled={!file || action.busy}
            onClick={() => void run(false)}
          >
            Importa
          </button>
        </div>
        <MessageLine message={action.message} />
        {errors.length > 0 && (
          <div className="table-wrap import__errors">
            <table className="table">
              <thead>
                <tr>
                  <th style={{ width: 70 }}>Riga</th>
                  <th>Errore</th>
                </tr>
              </thead>
              <tbody>
                {errors.slice(0, ERRORS_SHOWN).map((e, i) => (
                  <tr key={i}>
                    <td>{e.row}</td>
                    <td>{e.message}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </div>
    </Dialog>
  );
}

interface ImportButtonProps {
  kind: string;
  label: string;
  onImported: () => void;
  /** The tooltip, when "Importa da Excel" alone does not tell two buttons apart. */
  title?: string;
}

/** "Importa": opens a fresh import dialog for one kind. */
export function ImportButton({
  kind,
  label,
  onImported,
  title = translate('Importa da Excel'),
}: ImportButtonProps) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="btn" title={title} onClick={() => setOpen(true)}>
        <FileUp size={16} aria-hidden="true" />
        {translate('Importa')}
      </button>
      {open && (
        <ImportDialog
          kind={kind}
          label={label}
          onClose={() => setOpen(false)}
          onImported={onImported}
        />
      )}
    </>
  );
}
