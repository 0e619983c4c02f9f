import { useTranslate } from '../lang';
import type { FormRecord } from './useFormRecord';

/**
 * Says that the record changed under a form with unsaved edits, and offers to take the new data
 * instead of them; saving the edits is refused with the conflict message.
 */
export function StaleNotice({ form }: { form: Pick<FormRecord<unknown>, 'stale' | 'discard'> }) {
  const t = useTranslate();
  if (!form.stale) return null;
  return (
    <div className="msg msg--error row" role="alert">
      <span>
        {t(
          'Un altro utente ha modificato questi dati mentre li cambiavi: salvando riceverai un avviso di conflitto.',
        )}
      </span>
      <button type="button" className="btn btn--compact" onClick={form.discard}>
        {t('Lascia le modifiche e ricarica')}
      </button>
    </div>
  );
}
