import type { ReactNode } from 'react';
import { useTranslate } from './lang';

export interface Column<Row> {
  key: string;
  label: string;
  cell: (row: Row) => ReactNode;
  /** Column width (CSS length, or pixels as a number). */
  width?: string | number;
  numeric?: boolean;
}

interface DataTableProps<Row> {
  columns: readonly Column<Row>[];
  rows: readonly Row[];
  rowKey: (row: Row, index: number) => string | number;
  /** Shown in place of the table when there are no rows. */
  empty: string;
  /** The row's action buttons, in a last column. */
  actions?: (row: Row) => ReactNode;
  /** A closing row (totals), by column key; columns without an entry stay empty. */
  footer?: Readonly<Record<string, ReactNode>>;
  /** A row's own class, e.g. for records that are kept but no longer count. */
  rowClass?: (row: Row) => string | undefined;
}

/** The plain list table of detail tabs and screens: headings, one row per record, actions last. */
export function DataTable<Row>({
  columns,
  rows,
  rowKey,
  empty,
  actions,
  footer,
  rowClass,
}: DataTableProps<Row>) {
  const t = useTranslate();
  if (rows.length === 0) return <p className="text-muted">{t(empty)}</p>;
  return (
    // A table wider than its pane scrolls; the keyboard reaches that scroll too.
    <div className="table-wrap" tabIndex={0}>
      <table className="table">
        <thead>
          <tr>
            {columns.map((c) => (
              <th
                key={c.key}
                className={c.numeric ? 'table__num' : undefined}
                style={{ width: typeof c.width === 'number' ? `${c.width}px` : c.width }}
              >
                {t(c.label)}
              </th>
            ))}
            {actions && <th className="table__actions" />}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => (
            <tr key={rowKey(row, i)} className={rowClass?.(row)}>
              {columns.map((c) => (
                <td key={c.key} className={c.numeric ? 'table__num' : undefined}>
                  {c.cell(row)}
                </td>
              ))}
              {actions && <td className="table__actions">{actions(row)}</td>}
            </tr>
          ))}
        </tbody>
        {footer && (
          <tfoot>
            <tr>
              {columns.map((c) => (
                <td key={c.key} className={c.numeric ? 'table__num' : undefined}>
                  {footer[c.key]}
                </td>
              ))}
              {actions && <td />}
            </tr>
          </tfoot>
        )}
      </table>
    </div>
  );
}
