// The registered printers as a lookup-table editor, with the values a printer gets when a field is
// left empty.
import { translate } from '../core/lang';
import type { LookupDescription, LookupOption, LookupRow } from '../core/lookup/lookup';
import type { Printer } from '../core/printing/print';
import type { Pair, PrintingChoices, TemplateSummary } from './api';

interface PrinterRow extends Printer, LookupRow {}

const options = (pairs: readonly Pair[]): LookupOption[] =>
  pairs.map(([value, label]) => ({ value, label }));

export function printersLookup(
  choices: PrintingChoices,
  templates: readonly TemplateSummary[],
): LookupDescription<PrinterRow> {
  return {
    title: 'Stampanti registrate',
    endpoint: '/printing/printers',
    perm: 'printing.printer',
    fields: [
      { key: 'nome', label: 'Nome', required: true },
      {
        key: 'backend',
        label: 'Backend',
        type: 'select',
        options: options(choices.backends),
        default: 'SYSTEM_PDF',
      },
      {
        key: 'mode',
        label: 'Consegna',
        type: 'select',
        options: options(choices.modes),
        default: 'QUEUE',
      },
      { key: 'host', label: 'Host (TCP)', default: '' },
      { key: 'port', label: 'Porta', type: 'number', default: 9100 },
      { key: 'printer_name', label: 'Coda di sistema', default: '' },
      { key: 'label_width_dots', label: 'Larg. dots', type: 'number', default: 480 },
      { key: 'label_height_dots', label: 'Alt. dots', type: 'number', default: 480 },
      { key: 'darkness', label: 'Scurezza', type: 'number', default: 3 },
      { key: 'speed', label: 'Velocità', type: 'number', default: 2 },
      { key: 'default_per_app', label: 'Predef. modulo', default: '' },
      {
        key: 'label_template_id',
        label: 'Modello etichetta',
        type: 'select',
        numeric: true,
        options: templates.map((t) => ({ value: String(t.id), label: t.nome })),
        default: null,
      },
      // The server keeps one default printer per company: a new printer is not it unless asked.
      { key: 'is_default', label: 'Predefinita', type: 'checkbox', default: false },
      { key: 'is_active', label: 'Attiva', type: 'checkbox', default: true },
    ],
    rowLabel: (row) => row.nome,
    hint: translate(
      "Le stampanti di sistema (PDF) stampano dal terminale tramite la coda indicata; le etichettatrici Zebra/SATO ricevono il payload in rete (TCP 9100) o sulla coda RAW. La 'predefinita' viene preselezionata nel popup di stampa.",
    ),
  };
}
