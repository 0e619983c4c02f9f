// A record's documents under a heading, for the cards that hold them beside other data; shown only
// to those who may read documents.
import { userCan, useSession } from '../session';
import { DocumentsPanel } from './DocumentsPanel';

interface DocumentsSectionProps {
  heading: string;
  entityType: string;
  entityId: number;
}

export function DocumentsSection({ heading, entityType, entityId }: DocumentsSectionProps) {
  const user = useSession((s) => s.user);
  if (!userCan(user, 'documenti.documento.read')) return null;
  return (
    <section className="stack" aria-label={heading}>
      <h3 className="card__title">{heading}</h3>
      <DocumentsPanel entityType={entityType} entityId={entityId} />
    </section>
  );
}
