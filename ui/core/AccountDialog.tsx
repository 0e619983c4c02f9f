import { Dialog } from './Dialog';
import { useTranslate } from './lang';
import { useUi } from './ui';

/**
 * The user's own account security, over the current screen while the UI store asks for it. The
 * password, authenticator and session settings come with the users module; until then it says so.
 */
export function AccountDialog() {
  const t = useTranslate();
  const setAccountOpen = useUi((s) => s.setAccountOpen);
  return (
    <Dialog title={t("Sicurezza dell'account")} width={640} onClose={() => setAccountOpen(false)}>
      <p className="text-muted">
        {t("La sicurezza dell'account non è ancora disponibile in questa versione.")}
      </p>
    </Dialog>
  );
}
