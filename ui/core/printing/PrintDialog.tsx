import { useEffect, useId, useRef, useState } from 'react';
import { Printer as PrinterIcon } from 'lucide-react';
import { Dialog } from '../Dialog';
import { useLoad } from '../load';
import { listPrintTargets, printTargetLabel, type PrintTarget } from './print';

/** The most copies one print may ask for; the server refuses more. */
const MAX_COPIES = 99;

interface PrintDialogProps {
  forLabels: boolean;
  title: string;
  onChoose: (target: PrintTarget, copies: number) => void;
  onCancel: () => void;
}

const isDefault = (t: PrintTarget) => t.kind === 'registered' && t.printer.is_default;

/** Registered default printers first; everything else keeps its order. */
function orderTargets(targets: readonly PrintTarget[]): PrintTarget[] {
  return [...targets.filter(isDefault), ...targets.filter((t) => !isDefault(t))];
}

function targetDetail(target: PrintTarget): string {
  if (target.kind !== 'registered') return '';
  const { backend, mode, host } = target.printer;
  return mode === 'TCP' ? `${backend} · ${host}` : backend;
}

/** The copies as typed: below 1 becomes 1, above the maximum the maximum; empty while typing. */
function copiesText(text: string): string {
  if (text.trim() === '') return '';
  const n = Math.trunc(Number(text));
  if (!Number.isFinite(n) || n < 1) return '1';
  return String(Math.min(n, MAX_COPIES));
}

/**
 * Where to print and how many copies. A PDF with only one place to go is sent there at once, with
 * one copy, without showing the list.
 */
export function PrintDialog({ forLabels, title, onChoose, onCancel }: PrintDialogProps) {
  const [copies, setCopies] = useState('1');
  const copiesId = useId();
  const choose = useRef(onChoose);
  useEffect(() => {
    choose.current = onChoose;
  });

  const found = useLoad(`print-targets#${forLabels}`, () => listPrintTargets(forLabels)).data;
  const direct = found?.length === 1 && !forLabels ? found[0]! : null;
  useEffect(() => {
    if (direct) choose.current(direct, 1);
  }, [direct]);
  const targets = found && !direct ? orderTargets(found) : null;

  return (
    <Dialog
      title={
        <span className="print-dialog__title">
          <PrinterIcon size={18} aria-hidden="true" />
          {title}
        </span>
      }
      width={460}
      onClose={onCancel}
    >
      <div className="stack">
        {targets === null ? (
          <p className="text-muted">Ricerca stampanti…</p>
        ) : targets.length === 0 ? (
          <p className="text-error">
            Nessuna stampante disponibile: registrala in Trasversali → Stampanti o configurane una
            sul terminale.
          </p>
        ) : (
          <div className="print-dialog__targets">
            {/* The list never changes once shown, and the shell may list a queue twice. */}
            {targets.map((target, i) => (
              <button
                key={i}
                type="button"
                className={isDefault(target) ? 'print-target is-default' : 'print-target'}
                onClick={() => onChoose(target, Number(copiesText(copies) || '1'))}
              >
                <span>{printTargetLabel(target)}</span>
                <span className="print-target__detail">{targetDetail(target)}</span>
              </button>
            ))}
          </div>
        )}
        <div className="row print-dialog__foot">
          <label htmlFor={copiesId}>Copie </label>
          <input
            id={copiesId}
            type="number"
            className="input input--compact print-dialog__copies"
            min={1}
            max={MAX_COPIES}
            value={copies}
            onChange={(e) => setCopies(copiesText(e.target.value))}
          />
          <button type="button" className="btn" onClick={onCancel}>
            Annulla
          </button>
        </div>
      </div>
    </Dialog>
  );
}
