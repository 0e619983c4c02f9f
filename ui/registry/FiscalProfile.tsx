// The fiscal profile of a party: chamber of commerce, social security and tax office data. The
// same form serves the company itself and every resource (customers, suppliers); the caller gives
// the path it lives on and whether the user may change it.
import { useId, useState, type FormEvent, type ReactNode } from 'react';
import { runner, useAction } from '../core/action';
import { apiRequest, errorText } from '../core/api';
import { Dialog } from '../core/Dialog';
import { Field } from '../core/Field';
import { useLoad } from '../core/load';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { MessageLine } from '../core/MessageLine';
import { userCan, useSession } from '../core/session';
import type { Resource } from './api';

export interface FiscalProfile {
  legal_form: string;
  company_status: string;
  rea_office: string;
  rea_number: string;
  register_number: string;
  share_capital: string;
  ateco_codes: string;
  chamber_registration_date: string | null;
  inps_registration: string;
  inps_office: string;
  inail_code: string;
  inail_pat: string;
  construction_fund: string;
  tax_office: string;
  fiscal_regime: string;
  vat_period: string;
  withholding_tax: boolean;
  split_payment: boolean;
  vies_registered: boolean;
  notes: string;
  version: number;
}

type TextKey = {
  [K in keyof FiscalProfile]: FiscalProfile[K] extends string ? K : never;
}[keyof FiscalProfile];
type FlagKey = 'withholding_tax' | 'split_payment' | 'vies_registered';

/** The form's values: every text as typed, the date as the date field gives it. */
export type FiscalDraft = Record<TextKey, string> & { chamber_registration_date: string } & Record<
    FlagKey,
    boolean
  >;

const TEXTS: readonly TextKey[] = [
  'legal_form',
  'company_status',
  'rea_office',
  'rea_number',
  'register_number',
  'share_capital',
  'ateco_codes',
  'inps_registration',
  'inps_office',
  'inail_code',
  'inail_pat',
  'construction_fund',
  'tax_office',
  'fiscal_regime',
  'vat_period',
  'notes',
];

/** A loaded profile as the form shows it; a member the server left out shows empty. */
export function fiscalDraft(profile: Partial<FiscalProfile>): FiscalDraft {
  const draft = {} as FiscalDraft;
  for (const key of TEXTS) draft[key] = profile[key] ?? '';
  draft.chamber_registration_date = profile.chamber_registration_date ?? '';
  draft.withholding_tax = profile.withholding_tax === true;
  draft.split_payment = profile.split_payment === true;
  draft.vies_registered = profile.vies_registered === true;
  return draft;
}

/** The whole profile sent back: an emptied date is no date, an unset VAT period the empty text. */
export function fiscalBody(draft: FiscalDraft, version: number): FiscalProfile {
  return {
    ...draft,
    vat_period:
      draft.vat_period === 'MONTHLY' || draft.vat_period === 'QUARTERLY' ? draft.vat_period : '',
    chamber_registration_date:
      draft.chamber_registration_date.trim() === '' ? null : draft.chamber_registration_date,
    version,
  };
}

interface Props {
  path: string;
  canEdit: boolean;
}

/** Loads the profile on `path` and edits it; a conflict loads it again. */
export function FiscalProfileForm({ path, canEdit }: Props) {
  const load = useLoad(path, () => apiRequest<FiscalProfile>('GET', path));
  if (load.data === undefined) {
    return load.error === undefined ? (
      <p className="text-muted">Caricamento…</p>
    ) : (
      <MessageLine message={{ ok: false, text: errorText(load.error) }} />
    );
  }
  return (
    <FiscalFields
      path={path}
      canEdit={canEdit}
      profile={load.data}
      reload={load.reload}
      open={load.open}
    />
  );
}

function FiscalFields({
  path,
  canEdit,
  profile,
  reload,
  open,
}: Props & {
  profile: FiscalProfile;
  reload: () => Promise<FiscalProfile | undefined>;
  open: () => boolean;
}) {
  const id = useId();
  const [saved, setSaved] = useState(profile);
  const [draft, setDraft] = useState(() => fiscalDraft(profile));
  const action = useAction(open);
  const set = <K extends keyof FiscalDraft>(key: K, value: FiscalDraft[K]) =>
    setDraft((d) => ({ ...d, [key]: value }));
  const show = (reply: FiscalProfile | undefined) => {
    if (!reply) return;
    setSaved(reply);
    setDraft(fiscalDraft(reply));
  };
  // Someone else saved meanwhile (409): the form starts again from what the server holds.
  const run = runner(action, () => void reload().then(show), { reloadOnSuccess: false });

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canEdit || action.busy) return;
    void run(
      () => apiRequest<FiscalProfile>('PUT', path, fiscalBody(draft, saved.version)),
      'Profilo fiscale salvato.',
      show,
    );
  };

  const text = (key: TextKey, label: string, span?: 2): ReactNode => (
    <Field label={label} htmlFor={`${id}-${key}`} span={span}>
      <input
        id={`${id}-${key}`}
        className="input"
        value={draft[key]}
        disabled={!canEdit}
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );
  const flag = (key: FlagKey, label: string): ReactNode => (
    <label className="row fiscal__flag">
      <input
        type="checkbox"
        checked={draft[key]}
        disabled={!canEdit}
        onChange={(e) => set(key, e.target.checked)}
      />
      {label}
    </label>
  );

  return (
    <form className="stack" aria-label="Profilo fiscale" onSubmit={submit}>
      <fieldset className="fiscal__group">
        <legend>Camera di Commercio</legend>
        <div className="form-grid">
          {text('legal_form', 'Forma giuridica')}
          {text('company_status', 'Stato impresa')}
          {text('rea_office', 'CCIAA (provincia)')}
          {text('rea_number', 'Numero REA')}
          {text('register_number', 'N. registro imprese')}
          {text('share_capital', 'Capitale sociale')}
          {text('ateco_codes', 'Codici ATECO', 2)}
          <Field label="Data iscrizione" htmlFor={`${id}-date`}>
            <input
              id={`${id}-date`}
              type="date"
              className="input"
              value={draft.chamber_registration_date}
              disabled={!canEdit}
              onChange={(e) => set('chamber_registration_date', e.target.value)}
            />
          </Field>
        </div>
      </fieldset>
      <fieldset className="fiscal__group">
        <legend>INPS e INAIL</legend>
        <div className="form-grid">
          {text('inps_registration', 'Matricola INPS')}
          {text('inps_office', 'Sede INPS')}
          {text('inail_code', 'Codice ditta INAIL')}
          {text('inail_pat', 'PAT INAIL')}
          {text('construction_fund', 'Matricola Cassa Edile')}
        </div>
      </fieldset>
      <fieldset className="fiscal__group">
        <legend>Agenzia delle Entrate</legend>
        <div className="form-grid">
          {text('tax_office', 'Ufficio competente')}
          {text('fiscal_regime', 'Regime fiscale (RFxx)')}
          <Field label="Liquidazione IVA" htmlFor={`${id}-vat-period`}>
            <select
              id={`${id}-vat-period`}
              className="input"
              value={draft.vat_period}
              disabled={!canEdit}
              onChange={(e) => set('vat_period', e.target.value)}
            >
              <option value="">—</option>
              <option value="MONTHLY">Mensile</option>
              <option value="QUARTERLY">Trimestrale</option>
            </select>
          </Field>
          <div className="stack fiscal__flags">
            {flag('withholding_tax', "ritenuta d'acconto")}
            {flag('split_payment', 'split payment')}
            {flag('vies_registered', 'VIES')}
          </div>
        </div>
      </fieldset>
      <Field label="Note" htmlFor={`${id}-notes`}>
        <MarkdownField
          id={`${id}-notes`}
          value={draft.notes}
          rows={2}
          disabled={!canEdit}
          onChange={(notes) => set('notes', notes)}
        />
      </Field>
      <MessageLine message={action.message} />
      {canEdit && (
        <div className="row">
          <button type="submit" className="btn btn--primary" disabled={action.busy}>
            Salva profilo fiscale
          </button>
        </div>
      )}
    </form>
  );
}

/** The resource's "Fiscale" button and the card it opens. */
export function ResourceFiscal({
  resource,
  children,
}: {
  resource: Resource;
  children?: ReactNode;
}) {
  const user = useSession((s) => s.user);
  const [open, setOpen] = useState(false);
  const name = `${resource.name} ${resource.lastname}`.trim();
  return (
    <>
      <button type="button" className="btn btn--compact" onClick={() => setOpen(true)}>
        Fiscale
      </button>
      {open && (
        <Dialog
          title={`Dati fiscali, camerali e documenti — ${resource.code_text} ${name}`}
          width={960}
          // Its close button, Escape and a click outside close it.
          onClose={() => setOpen(false)}
        >
          <FiscalProfileForm
            path={`/asset/resources/${resource.id}/fiscal-profile`}
            canEdit={userCan(user, 'asset.resource.update')}
          />
          {children}
        </Dialog>
      )}
    </>
  );
}
