// The sales settings as tabs of the company screen: default VAT, payment methods and terms, quote
// templates and the tax calculator.
import { useId, useState, type FormEvent, type ReactNode } from 'react';
import { useAction } from '../../core/action';
import { errorText } from '../../core/api';
import { DecimalInput } from '../../core/DecimalInput';
import { Field } from '../../core/Field';
import { useTranslate } from '../../core/lang';
import { useLoad } from '../../core/load';
import { LookupTable } from '../../core/lookup/LookupTable';
import { MarkdownField } from '../../core/markdown/MarkdownField';
import { MessageLine } from '../../core/MessageLine';
import { decimalInputText, requireDecimal } from '../../core/numbers';
import { userCan, useSession } from '../../core/session';
import { salesApi, type SalesChoices, type SalesSettings, type TaxMode } from './api';
import { taxResultText } from './calculator';
import { PAYMENT_TERMS, paymentMethodsLookup, QUOTE_TEMPLATES } from './lookups';
import { ChoiceOptions } from '../../core/ChoiceOptions';

function useChoices() {
  return useLoad('sales/choices', salesApi.choices);
}

/** What a tab shows until the choice lists are there: the failure, if any, above the wait. */
function Waiting({ error }: { error: unknown }) {
  const t = useTranslate();
  return (
    <>
      {error !== undefined && <MessageLine message={{ ok: false, text: errorText(error) }} />}
      <p className="text-muted">{t('Caricamento…')}</p>
    </>
  );
}

const BEFORE_LOADING: SalesSettings = {
  version: 0,
  default_vat_rate: '22',
  default_vat_regime: 'STANDARD',
  default_vat_exemption_note: '',
};

export function DefaultVatTab() {
  const choices = useChoices();
  const settings = useLoad(choices.data ? 'sales/settings' : null, salesApi.settings);
  if (!choices.data) return <Waiting error={choices.error} />;
  return (
    <>
      {settings.error !== undefined && (
        <MessageLine message={{ ok: false, text: errorText(settings.error) }} />
      )}
      <DefaultVatForm
        // The form starts again once the settings arrive.
        key={settings.data ? 'loaded' : 'waiting'}
        choices={choices.data}
        initial={settings.data ?? null}
        open={settings.open}
      />
    </>
  );
}

/** The settings as the form shows them: the rate with a decimal comma. */
const shown = (settings: SalesSettings): SalesSettings => ({
  ...settings,
  default_vat_rate: decimalInputText(settings.default_vat_rate),
});

function DefaultVatForm({
  choices,
  initial,
  open,
}: {
  choices: SalesChoices;
  initial: SalesSettings | null;
  open: () => boolean;
}) {
  const t = useTranslate();
  const id = useId();
  const user = useSession((s) => s.user);
  const canEdit = userCan(user, 'sales.settings.update');
  const [values, setValues] = useState(() => shown(initial ?? BEFORE_LOADING));
  const { busy: saving, message, run } = useAction(open);
  const set = (key: keyof SalesSettings, value: string) =>
    setValues((v) => ({ ...v, [key]: value }));

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!canEdit || saving || !initial) return;
    // No reload on a conflict: the user reloads the tab and sees what changed.
    await run(async () => {
      const reply = await salesApi.saveSettings({
        ...values,
        default_vat_rate: requireDecimal(
          values.default_vat_rate,
          t('Aliquota IVA predefinita (%)'),
          '',
        ),
      });
      if (open()) setValues(shown(reply));
      return { ok: true, text: t('Impostazioni salvate.') };
    });
  };

  return (
    <form className="stack" aria-label={t('IVA predefinita')} onSubmit={(e) => void submit(e)}>
      <h2 className="card__title">{t('IVA predefinita (documenti di vendita e acquisto)')}</h2>
      <div className="form-grid">
        <Field
          label={t('Aliquota IVA predefinita (%)')}
          htmlFor={`${id}-rate`}
          hint={t('Valore libero da 0 a 100 (es. 22, 10, 4, 0 oppure 5,5).')}
        >
          <DecimalInput
            id={`${id}-rate`}
            className="input"
            list={`${id}-rates`}
            value={values.default_vat_rate}
            readOnly={!canEdit}
            onChange={(rate) => set('default_vat_rate', rate)}
          />
          <datalist id={`${id}-rates`}>
            <ChoiceOptions choices={choices.vat_rates} />
          </datalist>
        </Field>
        <Field label={t('Regime IVA predefinito')} htmlFor={`${id}-regime`}>
          <select
            id={`${id}-regime`}
            className="input"
            value={values.default_vat_regime}
            disabled={!canEdit}
            onChange={(e) => set('default_vat_regime', e.target.value)}
          >
            <ChoiceOptions choices={choices.vat_regimes} />
          </select>
        </Field>
      </div>
      <Field label={t('Nota di esenzione predefinita')} htmlFor={`${id}-note`}>
        <MarkdownField
          id={`${id}-note`}
          value={values.default_vat_exemption_note}
          disabled={!canEdit}
          onChange={(text) => set('default_vat_exemption_note', text)}
        />
      </Field>
      <MessageLine message={message} />
      {canEdit && (
        <div className="row">
          <button type="submit" className="btn btn--primary" disabled={saving || !initial}>
            {t('Salva')}
          </button>
        </div>
      )}
    </form>
  );
}

export function PaymentMethodsTab() {
  const choices = useChoices();
  if (!choices.data) return <Waiting error={choices.error} />;
  return <LookupTable description={paymentMethodsLookup(choices.data.payment_method_types)} />;
}

export function PaymentTermsTab() {
  const t = useTranslate();
  // The hint is shown as given: it is translated here, where the language is known.
  return <LookupTable description={{ ...PAYMENT_TERMS, hint: t(PAYMENT_TERMS.hint ?? '') }} />;
}

export function QuoteTemplatesTab() {
  const t = useTranslate();
  return <LookupTable description={{ ...QUOTE_TEMPLATES, hint: t(QUOTE_TEMPLATES.hint ?? '') }} />;
}

const MODES: ReadonlyArray<readonly [TaxMode, string]> = [
  ['NET', 'imponibile (aggiungi IVA)'],
  ['GROSS', 'lordo (scorpora IVA)'],
];

export function TaxCalculatorTab() {
  const t = useTranslate();
  const id = useId();
  const [amount, setAmount] = useState('100');
  const [rate, setRate] = useState('22');
  const [mode, setMode] = useState<TaxMode>('NET');
  const [result, setResult] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const calculate = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    try {
      const reply = await salesApi.calculate(
        requireDecimal(amount, t('Importo'), ''),
        requireDecimal(rate, t('Aliquota (%)'), ''),
        mode,
      );
      setResult(taxResultText(reply));
      setFailure(null);
    } catch (error) {
      // The last result stays: the failure is said beside it.
      setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const field = (label: string, suffix: string, control: ReactNode) => (
    <Field label={label} htmlFor={`${id}-${suffix}`}>
      {control}
    </Field>
  );

  return (
    <form
      className="stack"
      aria-label={t('Calcolatore imposte')}
      onSubmit={(e) => void calculate(e)}
    >
      <h2 className="card__title">{t('Calcolatore imposte')}</h2>
      <div className="form-grid">
        {field(
          t('Importo'),
          'amount',
          <DecimalInput
            id={`${id}-amount`}
            className="input"
            value={amount}
            onChange={setAmount}
          />,
        )}
        {field(
          t('Aliquota (%)'),
          'rate',
          <DecimalInput id={`${id}-rate`} className="input" value={rate} onChange={setRate} />,
        )}
        {field(
          t("L'importo è"),
          'mode',
          <select
            id={`${id}-mode`}
            className="input"
            value={mode}
            onChange={(e) => setMode(e.target.value as TaxMode)}
          >
            <ChoiceOptions choices={MODES.map(([code, label]) => [code, t(label)] as const)} />
          </select>,
        )}
      </div>
      <div className="row">
        <button type="submit" className="btn btn--primary" disabled={busy}>
          {t('Calcola')}
        </button>
        {result && <output data-testid="tax-result">{result}</output>}
      </div>
      <MessageLine message={failure ? { ok: false, text: failure } : null} />
    </form>
  );
}
