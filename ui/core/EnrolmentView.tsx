import { EnrolmentForm } from './EnrolmentForm';
import { useTranslate } from './lang';
import { logout, refreshMe } from './auth';

/** Shown while the user record requires an authenticator: nothing else is allowed until then. */
export function EnrolmentView() {
  const t = useTranslate();
  return (
    <main className="gate">
      <div className="gate-card gate-card--wide">
        <div className="gate-card__brand">
          <img className="gate-card__mark" src="/branding/marchio-av.png" alt="" />
          <h1 className="gate-card__title">{t("Configura l'app di autenticazione")}</h1>
          <p className="gate-card__subtitle">
            {t(
              "Per gli amministratori l'accesso richiede, oltre alla password, un codice generato dal telefono. Configuralo ora per continuare.",
            )}
          </p>
        </div>
        <EnrolmentForm forced onDone={() => void refreshMe().catch(() => undefined)} />
        <div className="gate-card__foot">
          <button type="button" className="link" onClick={() => void logout()}>
            {t('Esci')}
          </button>
        </div>
      </div>
    </main>
  );
}
