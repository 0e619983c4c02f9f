import { confirmDialog } from '../core/ask';
import { DataTable, type Column } from '../core/DataTable';
import { printLabel, type Printer } from '../core/printing/print';
import { translate, useTranslate } from '../core/lang';
import { userCan, useSession } from '../core/session';
import {
  printingApi,
  type NewTemplateField,
  type PrintingChoices,
  type TemplateDetail,
  type TemplateField,
} from './api';
import { FieldForm } from './FieldForm';

/** An action of the editor: it resolves with its success text; the editor reports and reloads. */
export type RunAction = (action: () => Promise<string>) => void;

interface TemplateViewProps {
  detail: TemplateDetail;
  choices: PrintingChoices;
  labelPrinters: readonly Printer[];
  run: RunAction;
  onDeleted: () => void;
}

function style(f: TemplateField): string {
  return `${f.bold ? 'B ' : ''}${f.italic ? 'I' : ''}${f.visible ? '' : translate('nascosto')}`;
}

const COLUMNS: readonly Column<TemplateField>[] = [
  { key: 'ordine', label: '#', numeric: true, cell: (f) => f.ordine },
  {
    key: 'type',
    label: 'Tipo',
    cell: (f) => <span className="badge badge--light-blue">{f.field_type}</span>,
  },
  { key: 'source', label: 'Sorgente', cell: (f) => f.source },
  { key: 'text', label: 'Testo', cell: (f) => f.text_template },
  { key: 'x', label: 'X', numeric: true, cell: (f) => f.x },
  { key: 'y', label: 'Y', numeric: true, cell: (f) => f.y },
  { key: 'width', label: 'Larg.', numeric: true, cell: (f) => f.width },
  { key: 'height', label: 'Alt.', numeric: true, cell: (f) => f.height },
  { key: 'max', label: 'Max', numeric: true, cell: (f) => f.max_length },
  { key: 'style', label: 'Stile', cell: style },
];

/** One label template: its fields, a test print, the form for a new field and the preview. */
export function TemplateView({
  detail,
  choices,
  labelPrinters,
  run,
  onDeleted,
}: TemplateViewProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const { template, fields } = detail;
  const sources = choices.sources.find(([kind]) => kind === template.source_kind)?.[1] ?? [];

  const testPrint = (printerId: string) => {
    const printer = labelPrinters.find((p) => String(p.id) === printerId);
    if (!printer) return;
    // No template is named: the printer prints its own, with these sample values.
    run(async () => {
      await printLabel(
        printer,
        'generic',
        null,
        { text1: 'PROVA', text2: template.nome, code: 'TEST-123' },
        `Prova ${template.nome}`,
      );
      return t('Etichetta di prova inviata.');
    });
  };

  const remove = async () => {
    const ok = await confirmDialog({
      title: t('Eliminare il modello?'),
      confirmLabel: t('Elimina'),
      danger: true,
    });
    if (!ok) return;
    run(async () => {
      await printingApi.deleteTemplate(template.id);
      onDeleted();
      return t('Modello eliminato.');
    });
  };

  const add = (field: NewTemplateField) =>
    run(async () => {
      await printingApi.addField(template.id, field);
      return t('Campo aggiunto.');
    });

  const removeField = (field: TemplateField) =>
    run(async () => {
      await printingApi.deleteField(template.id, field.id);
      return t('Campo rimosso.');
    });

  return (
    <article className="stack" aria-label={template.nome}>
      <div className="template-head">
        <div>
          <h2 className="card__title">{template.nome}</h2>
          <div className="text-muted">
            {t('oggetto: {kind} · {n} campi', { kind: template.source_kind, n: fields.length })}
          </div>
        </div>
        <div className="row">
          {labelPrinters.length > 0 && can('printing.job.create') && (
            <select
              className="input input--compact"
              aria-label={t('Stampa prova su…')}
              // Back to the first entry after every choice: each choice is one test print.
              value=""
              onChange={(e) => testPrint(e.target.value)}
            >
              <option value="">{t('Stampa prova su…')}</option>
              {labelPrinters.map((p) => (
                <option key={p.id} value={String(p.id)}>
                  {p.nome}
                </option>
              ))}
            </select>
          )}
          {can('printing.labeltemplate.delete') && (
            <button type="button" className="btn btn--danger" onClick={remove}>
              {t('Elimina')}
            </button>
          )}
        </div>
      </div>
      <DataTable
        columns={COLUMNS}
        rows={fields}
        rowKey={(f) => f.id}
        empty="Nessun campo: aggiungine uno sotto."
        actions={
          can('printing.labeltemplate.update')
            ? (f) => (
                <button
                  type="button"
                  className="btn btn--compact btn--danger"
                  aria-label={t('Rimuovi il campo {n}', { n: f.ordine })}
                  onClick={() => removeField(f)}
                >
                  ×
                </button>
              )
            : undefined
        }
      />
      {can('printing.labeltemplate.update') && (
        <FieldForm
          fieldTypes={choices.field_types}
          sources={sources}
          fieldCount={fields.length}
          onAdd={add}
        />
      )}
      <section className="label-preview-section">
        <h3 className="field__label label-preview__title">
          {t('Anteprima payload ZPL (dati di esempio)')}
        </h3>
        <pre className="label-preview">{detail.preview_zpl}</pre>
      </section>
    </article>
  );
}
