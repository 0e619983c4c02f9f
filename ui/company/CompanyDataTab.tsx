// "Dati azienda": the company's registry and contact data, and the footer of its documents.
import { useId, useState, type FormEvent } from 'react';
import { runner, useAction } from '../core/action';
import { errorText } from '../core/api';
import { refreshMe } from '../core/auth';
import { Field } from '../core/Field';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { MessageLine } from '../core/MessageLine';
import { useCanEditCompany } from './rights';
import { COMPANY_FIELDS, companyApi, type Company } from './api';

export function CompanyDataTab() {
  const t = useTranslate();
  const canEdit = useCanEditCompany();
  const load = useLoad('kuvo/company', companyApi.company);
  if (load.data === undefined) {
    return load.error === undefined ? (
      <p className="text-muted">{t('Caricamento…')}</p>
    ) : (
      <MessageLine message={{ ok: false, text: errorText(load.error) }} />
    );
  }
  return (
    <CompanyForm initial={load.data} reload={load.reload} canEdit={canEdit} open={load.open} />
  );
}

function CompanyForm({
  initial,
  reload,
  canEdit,
  open,
}: {
  initial: Company;
  reload: () => Promise<Company | undefined>;
  canEdit: boolean;
  open: () => boolean;
}) {
  const t = useTranslate();
  const id = useId();
  // The whole record goes back on save: members this form does not show travel unchanged.
  const [record, setRecord] = useState(initial);
  const action = useAction(open);
  const set = (key: string, value: string) => setRecord((r) => ({ ...r, [key]: value }));

  const run = runner(
    action,
    () =>
      void reload().then((fresh) => {
        if (fresh && open()) setRecord(fresh);
      }),
    { reloadOnSuccess: false },
  );

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canEdit || action.busy) return;
    void run(
      () => companyApi.saveCompany(record),
      t('Azienda salvata.'),
      (reply) => {
        if (!open()) return;
        setRecord(reply);
        // The header shows the company's name from the user record.
        void refreshMe().catch(() => undefined);
      },
    );
  };

  const [first, ...rest] = COMPANY_FIELDS;
  const input = ([key, label]: (typeof COMPANY_FIELDS)[number]) => (
    <Field key={key} label={t(label)} htmlFor={`${id}-${key}`}>
      <input
        id={`${id}-${key}`}
        className="input"
        value={record[key] ?? ''}
        disabled={!canEdit}
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );

  return (
    <form className="stack" aria-label={t('Dati azienda')} onSubmit={submit}>
      <h2 className="card__title">{t('Dati azienda')}</h2>
      <div className="company__grid">
        <div className="company__wide">{input(first)}</div>
        {rest.map(input)}
      </div>
      <Field label={t('Testo a piè di pagina dei documenti')} htmlFor={`${id}-footer`}>
        <MarkdownField
          id={`${id}-footer`}
          value={record.footer_text ?? ''}
          rows={3}
          disabled={!canEdit}
          onChange={(text) => set('footer_text', text)}
        />
      </Field>
      <MessageLine message={action.message} />
      {canEdit && (
        <div className="row">
          <button type="submit" className="btn btn--primary" disabled={action.busy}>
            {t('Salva')}
          </button>
        </div>
      )}
    </form>
  );
}
