import { formatMoney, formatNumber } from '../format';
import { choiceLabel, type Choices, type DocumentLine } from './kind';

interface LineTableProps {
  lines: readonly DocumentLine[];
  lineTypes: Choices;
  /** The line being edited, highlighted. */
  editing: number | null;
  /** Without these the table shows no actions. */
  onEdit?: (line: DocumentLine) => void;
  onRemove?: (line: DocumentLine) => void;
}

function discountText(line: DocumentLine): string {
  const value = Number(line.discount_value ?? 0);
  if (!value) return '';
  return line.discount_type === 'FIXED'
    ? formatMoney(line.discount_value)
    : `${formatNumber(line.discount_value)}%`;
}

/** A document's lines in display order; text-only lines leave the figures empty. */
export function LineTable({ lines, lineTypes, editing, onEdit, onRemove }: LineTableProps) {
  if (lines.length === 0) return <p className="text-muted">Nessuna riga.</p>;
  const actions = onEdit !== undefined && onRemove !== undefined;
  return (
    <div className="table-wrap" tabIndex={0}>
      <table className="table doc-lines">
        <thead>
          <tr>
            <th>#</th>
            <th>Tipo</th>
            <th>Descrizione</th>
            <th className="table__num">Q.tà</th>
            <th className="table__num">Prezzo</th>
            <th className="table__num">Sconto</th>
            <th className="table__num">IVA %</th>
            <th className="table__num">Totale</th>
            {actions && <th className="table__actions" />}
          </tr>
        </thead>
        <tbody>
          {lines.map((line, i) => {
            const code = line.item_internal_code || line.price_list_item_code;
            return (
              <tr key={line.id} className={line.id === editing ? 'is-selected' : undefined}>
                <td>{line.sequence ?? i + 1}</td>
                <td>
                  <span className="badge">{choiceLabel(lineTypes, line.line_type)}</span>
                </td>
                <td>
                  <div>{line.description}</div>
                  {line.detailed_description && (
                    <div className="doc-lines__detail">{line.detailed_description}</div>
                  )}
                  {code && <div className="mono doc-lines__code">{code}</div>}
                </td>
                {line.line_type === 'DESCRIPTION' ? (
                  <td colSpan={5} />
                ) : (
                  <>
                    <td className="table__num">{formatNumber(line.quantity)}</td>
                    <td className="table__num">{formatMoney(line.unit_price)}</td>
                    <td className="table__num">{discountText(line)}</td>
                    <td className="table__num">{formatNumber(line.vat_rate)}</td>
                    <td className="table__num">{formatMoney(line.line_total)}</td>
                  </>
                )}
                {actions && (
                  <td className="table__actions">
                    <button
                      type="button"
                      className="btn btn--compact"
                      title="Modifica riga"
                      aria-label={`Modifica riga ${line.description}`}
                      onClick={() => onEdit(line)}
                    >
                      ✎
                    </button>
                    <button
                      type="button"
                      className="btn btn--compact btn--danger"
                      title="Elimina riga"
                      aria-label={`Elimina riga ${line.description}`}
                      onClick={() => onRemove(line)}
                    >
                      ×
                    </button>
                  </td>
                )}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
