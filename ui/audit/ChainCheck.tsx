// For superusers: whether the log is still the one written, entry after entry.
import { useAction } from '../core/action';
import { formatNumber } from '../core/format';
import { translate, useTranslate } from '../core/lang';
import { MessageLine } from '../core/MessageLine';
import { auditApi, type ChainCheck as Check } from './api';

export function chainText(check: Check): string {
  if (check.ok)
    return translate('Registro integro: {n} eventi verificati.', {
      n: formatNumber(check.checked),
    });
  return check.first_bad_id === null
    ? translate('Registro alterato: {problem}', { problem: check.problem })
    : translate("Registro alterato all'evento #{id}: {problem}", {
        id: check.first_bad_id,
        problem: check.problem,
      });
}

export function ChainCheck() {
  const t = useTranslate();
  const { busy, message, run } = useAction(() => true);
  const verify = () =>
    run(async () => {
      const check = await auditApi.verify();
      return { ok: check.ok, text: chainText(check) };
    });
  return (
    <div className="row">
      <button type="button" className="btn" disabled={busy} onClick={() => void verify()}>
        {t('Verifica integrità')}
      </button>
      <MessageLine message={message} />
    </div>
  );
}
