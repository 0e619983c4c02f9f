import type { ReactNode } from 'react';
import { useTranslate } from '../lang';
import { TotalsBox } from './TotalsBox';

interface DocumentHeadProps {
  header: Readonly<Record<string, unknown>>;
  /** The number with what the kind adds to it (revision, supplier's invoice). */
  number: ReactNode;
  deleted: boolean;
  title: ReactNode;
  /** The status badges and the kind's warnings ("scaduta"). */
  badges: ReactNode;
  /** The party's name, " · " and its address when there is one. */
  party: string;
  address?: string | null;
  dateLine: string;
}

/** The top of a document: number, title with badges, party, dates, and the server's totals. */
export function DocumentHead(p: DocumentHeadProps) {
  const t = useTranslate();
  return (
    <div className="doc-head">
      <div className="item-head__main">
        <div className="mono text-muted">
          {p.number}
          {p.deleted && ` · ${t('ELIMINATO')}`}
        </div>
        <h2 className="asset-head__code row wo-title">
          {p.title}
          {p.badges}
        </h2>
        <div>
          {p.party}
          {p.address && ` · ${p.address}`}
        </div>
        <div className="text-muted">{p.dateLine}</div>
      </div>
      <TotalsBox header={p.header} />
    </div>
  );
}
