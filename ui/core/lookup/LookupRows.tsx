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

function width(field: LookupField): string | undefined {
  return typeof field.width === 'number' ? `${field.width}px` : field.width;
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
  if (rows.length === 0) return <p className="text-muted">Nessun elemento.</p>;
  return (
    <div className="table-wrap">
      <table className="table">
        <thead>
          <tr>
            {fields.map((f) => (
              <th key={f.key} style={{ width: width(f) }}>
                {f.label}
              </th>
            ))}
            <th className="table__actions" />
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const lock = locked(row);
            return (
              <tr key={row.id}>
                {fields.map((f) => {
                  const text = cellLabel(f, row[f.key]);
                  return f.type === 'markdown' ? (
                    <td key={f.key}>
                      <span className="clamp-2" title={text}>
                        {text}
                      </span>
                    </td>
                  ) : (
                    <td key={f.key}>{text}</td>
                  );
                })}
                <td className="table__actions">
                  {lock !== null ? (
                    <span className="text-muted" title={lock}>
                      {lock}
                    </span>
                  ) : (
                    <>
                      {canEdit && (
                        <button
                          type="button"
                          className="btn btn--compact"
                          onClick={() => onEdit(row)}
                        >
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
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
