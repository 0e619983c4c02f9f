// The lookup editor's table: one column per field, and each row's actions or its lock text.
import type { Column } from '../DataTable';
import { useTranslate } from '../lang';
import { cellLabel, type LookupField, type LookupRow } from './lookup';

export function lookupColumns<Row extends LookupRow>(
  fields: readonly LookupField[],
): Column<Row>[] {
  return fields.map((field) => ({
    key: field.key,
    label: field.label,
    width: field.width,
    cell: (row) => {
      const text = cellLabel(field, row[field.key]);
      return field.type === 'markdown' ? (
        <span className="clamp-2" title={text}>
          {text}
        </span>
      ) : (
        text
      );
    },
  }));
}

interface RowActionsProps {
  /** The lock text of the row, if any: it replaces the actions. */
  lock: string | null;
  canEdit: boolean;
  canDelete: boolean;
  onEdit: () => void;
  onDelete: () => void;
}

export function LookupRowActions({ lock, canEdit, canDelete, onEdit, onDelete }: RowActionsProps) {
  const t = useTranslate();
  if (lock !== null)
    return (
      <span className="text-muted" title={lock}>
        {lock}
      </span>
    );
  return (
    <>
      {canEdit && (
        <button type="button" className="btn btn--compact" onClick={onEdit}>
          {t('Modifica')}
        </button>
      )}
      {canDelete && (
        <button type="button" className="btn btn--compact btn--danger" onClick={onDelete}>
          {t('Elimina')}
        </button>
      )}
    </>
  );
}
