import { DataTable, type Column } from '../DataTable';
import { cellLabel, type LookupField, type LookupRow } from './lookup';

interface LookupRowsProps<Row extends LookupRow> {
  fields: readonly LookupField[];
  rows: readonly Row[];
  /** The lock text of a row, if any. */
  locked: (row: Row) => string | null;
  canEdit: boolean;
  deletable: (row: Row) => boolean;
  onEdit: (row: Row) => void;
  onDelete: (row: Row) => void;
}

function column<Row extends LookupRow>(field: LookupField): Column<Row> {
  return {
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
  };
}

/** The editor's table: one column per field and the row's actions (or its lock text). */
export function LookupRows<Row extends LookupRow>({
  fields,
  rows,
  locked,
  canEdit,
  deletable,
  onEdit,
  onDelete,
}: LookupRowsProps<Row>) {
  return (
    <DataTable
      columns={fields.map((f) => column<Row>(f))}
      rows={rows}
      rowKey={(row) => row.id}
      empty="Nessun elemento."
      actions={(row) => {
        const lock = locked(row);
        if (lock !== null)
          return (
            <span className="text-muted" title={lock}>
              {lock}
            </span>
          );
        return (
          <>
            {canEdit && (
              <button type="button" className="btn btn--compact" onClick={() => onEdit(row)}>
                Modifica
              </button>
            )}
            {deletable(row) && (
              <button
                type="button"
                className="btn btn--compact btn--danger"
                onClick={() => onDelete(row)}
              >
                Elimina
              </button>
            )}
          </>
        );
      }}
    />
  );
}
