import { formatDate, formatMoney, formatNumber } from '../format';
import { useTranslate } from '../lang';
import { choiceLabel, type Choices, type DocumentLine } from './kind';

/** The columns a kind adds to the shared ones (purchasing: received, unit, needed by). */
export interface LineColumns {
  received?: boolean;
  unit?: boolean;
  neededBy?: boolean;
}

interface LineTableProps {
  lines: readonly DocumentLine[];
  lineTypes: Choices;
  /** The line being edited, highlighted. */
  editing: number | null;
  /** Without these the table shows no actions. */
  onEdit?: (line: DocumentLine) => void;
  onRemove?: (line: DocumentLine) => void;
  columns?: LineColumns;
}

function discountText(line: DocumentLine): string {
  const value = Number(line.discount_value ?? 0);
  if (!value) return '';
  return line.discount_type === 'FIXED'
    ? formatMoney(line.discount_value)
    : `${formatNumber(line.discount_value)}%`;
}

/** A document's lines in display order; text-only lines leave the figures empty. */
/** The received quantity of an order line, green once it reaches the ordered one. */
function Received({ line }: { line: DocumentLine }) {
  const done = Number(line.quantity_received ?? 0) >= Number(line.quantity ?? 0);
  return (
    <td className={done ? 'table__num text-ok' : 'table__num'}>
      {formatNumber(line.quantity_received ?? 0)}
    </td>
  );
}

export function LineTable({
  lines,
  lineTypes,
  editing,
  onEdit,
  onRemove,
  columns = {},
}: LineTableProps) {
  const t = useTranslate();
  if (lines.length === 0) return <p className="text-muted">{t('Nessuna riga.')}</p>;
  const actions = onEdit !== undefined && onRemove !== undefined;
  const figures = 5 + (columns.received ? 1 : 0) + (columns.unit ? 1 : 0);
  return (
    <div className="table-wrap" tabIndex={0}>
      <table className="table doc-lines">
        <thead>
          <tr>
            <th>#</th>
            <th>{t('Tipo')}</th>
            <th>{t('Descrizione')}</th>
            <th className="table__num">{t('Q.tà')}</th>
            {columns.received && <th className="table__num">{t('Ricevuta')}</th>}
            {columns.unit && <th>{t('UM')}</th>}
            <th className="table__num">{t('Prezzo')}</th>
            <th className="table__num">{t('Sconto')}</th>
            <th className="table__num">{t('IVA %')}</th>
            <th className="table__num">{t('Totale')}</th>
            {columns.neededBy && <th>{t('Entro')}</th>}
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
                  {code && (
                    <div className="mono doc-lines__code">
                      {code}
                      {line.item_stock !== null &&
                        line.item_stock !== undefined &&
                        ` · ${t('giac.')} ${formatNumber(line.item_stock)}`}
                    </div>
                  )}
                  {(line.asset_code || line.workorder_number) && (
                    <div className="doc-lines__code">
                      {[line.asset_code, line.workorder_number].filter(Boolean).join(' · ')}
                    </div>
                  )}
                </td>
                {line.line_type === 'DESCRIPTION' ? (
                  <td colSpan={figures} />
                ) : (
                  <>
                    <td className="table__num">{formatNumber(line.quantity)}</td>
                    {columns.received && <Received line={line} />}
                    {columns.unit && <td>{line.unit_of_measure ?? ''}</td>}
                    <td className="table__num">{formatMoney(line.unit_price)}</td>
                    <td className="table__num">{discountText(line)}</td>
                    <td className="table__num">{formatNumber(line.vat_rate)}</td>
                    <td className="table__num">{formatMoney(line.line_total)}</td>
                  </>
                )}
                {columns.neededBy && <td>{formatDate(line.needed_by ?? null)}</td>}
                {actions && (
                  <td className="table__actions">
                    <button
                      type="button"
                      className="btn btn--compact"
                      title={t('Modifica riga')}
                      aria-label={t('Modifica riga {x}', { x: line.description })}
                      onClick={() => onEdit(line)}
                    >
                      ✎
                    </button>
                    <button
                      type="button"
                      className="btn btn--compact btn--danger"
                      title={t('Elimina riga')}
                      aria-label={t('Elimina riga {x}', { x: line.description })}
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
