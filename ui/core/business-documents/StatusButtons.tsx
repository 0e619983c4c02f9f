import { useTranslate } from '../lang';
import { isDangerStatus, statusActionLabel, type DocumentKind } from './kind';

interface StatusButtonsProps {
  kind: DocumentKind;
  /** The document's status now. */
  status: string;
  /** What the server says it may move to now: one button each, in that order. */
  allowed: readonly string[];
  busy?: boolean;
  onChoose: (target: string, label: string) => void;
}

/** The status actions of a document; whether a move is allowed is the server's to say. */
export function StatusButtons({ kind, status, allowed, busy, onChoose }: StatusButtonsProps) {
  const t = useTranslate();
  return (
    <>
      {allowed.map((target) => {
        const label = t(statusActionLabel(kind, status, target));
        return (
          <button
            key={target}
            type="button"
            className={isDangerStatus(target) ? 'btn btn--danger' : 'btn btn--primary'}
            disabled={busy}
            onClick={() => onChoose(target, label)}
          >
            {label}
          </button>
        );
      })}
    </>
  );
}
