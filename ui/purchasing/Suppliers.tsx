import { confirmDialog } from '../core/ask';
import { useId, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import { Field } from '../core/Field';
import { HistoryPanel } from '../core/history/HistoryPanel';
import { useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { MessageLine, type Message } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { userCan, useSession } from '../core/session';
import {
  purchasingApi,
  type PurchasingChoices,
  type PurchasingLookups,
  type Supplier,
} from './api';
import { paymentTermLabel } from './rules';
import { profileBody, profileForm, supplierFacts, type ProfileForm } from './supplier-profile';
import { ChoiceOptions } from '../core/ChoiceOptions';

interface SuppliersProps {
  choices: PurchasingChoices;
  lookups: PurchasingLookups;
}

function ProfileEditor({
  supplier,
  choices,
  lookups,
  onSaved,
  onDeleted,
}: {
  supplier: Supplier;
  choices: PurchasingChoices;
  lookups: PurchasingLookups;
  onSaved: (row: Supplier) => void;
  onDeleted: () => void;
}) {
  const t = useTranslate();
  const id = useId();
  const user = useSession((s) => s.user);
  const canWrite = userCan(user, 'purchasing.supplier.update');
  const [form, setForm] = useState<ProfileForm>(() => profileForm(supplier));
  const { busy, message, run } = useAction(() => true);
  // Without the currency permission the select offers only "—".
  const currencies = useLoad(
    userCan(user, 'asset.currency.read') ? 'asset/currencies' : null,
    purchasingApi.currencies,
  );
  const set = (patch: Partial<ProfileForm>) => setForm((f) => ({ ...f, ...patch }));
  const hasProfile = supplier.profile_id !== null && supplier.profile_id !== undefined;

  const save = () =>
    run(async () => {
      const row = await purchasingApi.saveProfile(supplier.resource_id, profileBody(form));
      setForm(profileForm(row));
      onSaved(row);
      return { ok: true, text: t('Profilo salvato.') };
    });
  const remove = async () => {
    const ok = await confirmDialog({
      title: t('Eliminare il profilo di acquisto?'),
      message: t('La risorsa resta in anagrafica.'),
      confirmLabel: t('Elimina il profilo'),
      danger: true,
    });
    if (!ok) return;
    void run(async () => {
      await purchasingApi.removeProfile(supplier.resource_id);
      onDeleted();
      return null;
    });
  };

  const select = (
    key: keyof ProfileForm,
    label: string,
    options: ReadonlyArray<readonly [string, string]>,
    empty = true,
  ) => (
    <Field label={label} htmlFor={`${id}-${key}`}>
      <select
        id={`${id}-${key}`}
        className="input"
        value={String(form[key])}
        disabled={!canWrite}
        onChange={(e) => set({ [key]: e.target.value })}
      >
        {empty && <option value="">—</option>}
        <ChoiceOptions choices={options} />
      </select>
    </Field>
  );

  return (
    <div className="stack">
      <form
        className="card stack"
        aria-label={supplier.name}
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h2 className="card__title">{supplier.name}</h2>
        <div className="form-grid">
          {select(
            'payment_method_id',
            t('Metodo di pagamento'),
            lookups.paymentMethods.map((m) => [String(m.id), m.name]),
          )}
          {select(
            'payment_term_id',
            t('Termine di pagamento'),
            lookups.paymentTerms.map((term) => [String(term.id), paymentTermLabel(term)]),
          )}
          {select(
            'currency_id',
            t('Valuta'),
            (currencies.data ?? []).map((c) => [String(c.id), `${c.symbol} ${c.text}`]),
          )}
          <Field label={t('Lead time (giorni)')} htmlFor={`${id}-lead`}>
            <input
              id={`${id}-lead`}
              className="input"
              type="number"
              min={0}
              value={form.lead_time_days}
              disabled={!canWrite}
              onChange={(e) => set({ lead_time_days: e.target.value })}
            />
          </Field>
          {select('default_vat_regime', t('Regime IVA predefinito'), choices.vat_regimes, false)}
          <Field label={t('Note')} htmlFor={`${id}-notes`} span={4}>
            <MarkdownField
              id={`${id}-notes`}
              value={form.notes}
              rows={3}
              disabled={!canWrite}
              onChange={(notes) => set({ notes })}
            />
          </Field>
          <label className="check">
            <input
              type="checkbox"
              checked={form.is_active}
              disabled={!canWrite}
              onChange={(e) => set({ is_active: e.target.checked })}
            />{' '}
            {t('fornitore attivo')}
          </label>
        </div>
        <MessageLine message={message} />
        {canWrite && (
          <div className="row record-form__foot">
            {hasProfile && userCan(user, 'purchasing.supplier.delete') && (
              <button type="button" className="btn btn--danger" disabled={busy} onClick={remove}>
                {t('Elimina profilo')}
              </button>
            )}
            <button type="submit" className="btn btn--primary" disabled={busy}>
              {hasProfile ? t('Salva profilo') : t('Crea profilo')}
            </button>
          </div>
        )}
      </form>
      {hasProfile && (
        <HistoryPanel app="purchasing" model="SupplierProfile" id={supplier.profile_id ?? 0} />
      )}
    </div>
  );
}

/** "Fornitori": the registry's suppliers and the purchasing profile of each. */
export function Suppliers({ choices, lookups }: SuppliersProps) {
  const t = useTranslate();
  const [search, setSearch] = useState('');
  const [round, setRound] = useState(0);
  const [selected, setSelected] = useState<number | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const tick = useTick('purchasing');
  const q = search.trim();
  const list = useLoad(`purchasing/suppliers?${q}#${round}.${tick}`, () =>
    purchasingApi.suppliers(q),
  );
  const rows = list.data ?? [];
  const supplier = rows.find((s) => s.resource_id === selected);

  return (
    <div className="stack">
      <div className="row toolbar record-toolbar">
        <div className="search-box">
          <input
            className="input"
            type="search"
            aria-label={t('Cerca fornitore')}
            placeholder={t('Cerca fornitore…')}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <button
          type="button"
          className="btn btn--icon"
          title={t('Ricarica')}
          aria-label={t('Ricarica')}
          onClick={() => setRound((r) => r + 1)}
        >
          <RefreshCw size={16} aria-hidden="true" />
        </button>
      </div>
      <p className="text-muted">
        {t('I fornitori sono le risorse di tipo')} <em>Supplier</em>{' '}
        {t("(modulo Anagrafica → Risorse). Qui si completano con le condizioni d'acquisto.")}
      </p>
      <MessageLine
        message={list.error !== undefined ? { ok: false, text: errorText(list.error) } : message}
      />
      <div className="split">
        <aside className="split__pane" aria-label={t('Fornitori')}>
          {list.data !== undefined && rows.length === 0 ? (
            <p className="text-muted">{t('Nessun fornitore.')}</p>
          ) : (
            <ul className="item-list" aria-label={t('Fornitori')}>
              {rows.map((s) => {
                const facts = supplierFacts(s);
                const isSelected = s.resource_id === selected;
                return (
                  <li key={s.resource_id}>
                    <button
                      type="button"
                      className={isSelected ? 'item-list__row is-selected' : 'item-list__row'}
                      aria-current={isSelected ? 'true' : undefined}
                      onClick={() => {
                        setMessage(null);
                        setSelected(s.resource_id);
                      }}
                    >
                      <span className="item-list__head">
                        <span>{s.name}</span>
                        {s.profile_id !== null && s.profile_id !== undefined ? (
                          <span className="badge badge--teal">{t('profilo')}</span>
                        ) : (
                          <small className="text-muted">{t('senza profilo')}</small>
                        )}
                      </span>
                      <span className="mono text-muted">{facts.identity}</span>
                      <span className="text-muted">{facts.counts}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </aside>
        <PaneHandle paneId="pu-suppliers" />
        <section className="split__detail stack">
          {supplier ? (
            <ProfileEditor
              // One form per supplier: a save refills it from the reply and keeps its message.
              key={supplier.resource_id}
              supplier={supplier}
              choices={choices}
              lookups={lookups}
              onSaved={() => setRound((r) => r + 1)}
              onDeleted={() => {
                setSelected(null);
                setMessage({ ok: true, text: t('Profilo eliminato.') });
                setRound((r) => r + 1);
              }}
            />
          ) : (
            <p className="text-muted">{t('Seleziona un fornitore.')}</p>
          )}
        </section>
      </div>
    </div>
  );
}
