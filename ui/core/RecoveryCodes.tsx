import { useState } from 'react';
import { useTranslate } from './lang';

/** The one-time recovery codes, shown once right after they were made. */
export function RecoveryCodes({ codes }: { codes: readonly string[] }) {
  const t = useTranslate();
  const [copied, setCopied] = useState(false);

  const copy = () => {
    // Without a clipboard (or permission to write it) the user can still select the codes.
    navigator.clipboard
      ?.writeText(codes.join('\n'))
      .then(() => setCopied(true))
      .catch(() => undefined);
  };

  return (
    <section className="recovery" aria-label={t('Codici di recupero')}>
      <h3 className="recovery__title">{t('Codici di recupero')}</h3>
      <p className="msg" style={{ margin: 0 }}>
        {t(
          "Ognuno vale una volta sola, al posto del codice dell'app (per esempio se perdi il telefono). Conservali in un posto sicuro: non verranno più mostrati.",
        )}
      </p>
      <ul className="recovery__codes">
        {codes.map((code) => (
          <li key={code}>{code}</li>
        ))}
      </ul>
      <button type="button" className="btn" onClick={copy}>
        {copied ? t('Copiati') : t('Copia')}
      </button>
    </section>
  );
}
