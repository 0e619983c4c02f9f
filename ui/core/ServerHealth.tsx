import { errorText } from './api';
import { checkHealth } from './auth';
import { useTranslate } from './lang';
import { useLoad } from './load';
import { useSession, type ServerInfo } from './session';

/** Outcome of a health check, tagged with the address it was made for. */
type Outcome = { url: string; info: ServerInfo } | { url: string; error: string };

/**
 * Checks the server's health whenever the address changes and returns the outcome for the
 * current address only: a late reply for an address typed earlier is never shown.
 */
export function useServerHealth(): Outcome | null {
  const serverUrl = useSession((s) => s.serverUrl);
  // Failures are outcomes here: they land (and are dropped when late) like replies.
  const health = useLoad(serverUrl, () =>
    checkHealth().then(
      (info): Outcome => ({ url: serverUrl, info }),
      (e: unknown): Outcome => ({ url: serverUrl, error: errorText(e) }),
    ),
  );
  const outcome = health.data;
  return outcome?.url === serverUrl ? outcome : null;
}

export function HealthStatus({ outcome }: { outcome: Outcome | null }) {
  const t = useTranslate();
  if (!outcome) return null;
  if ('error' in outcome) {
    return (
      <p className="box box--error" role="alert" data-testid="health-error">
        {outcome.error}
      </p>
    );
  }
  return (
    <>
      <p className="text-ok" style={{ margin: 0 }} data-testid="health-ok">
        {t('Server raggiungibile — versione {v}', { v: outcome.info.server_version })}
      </p>
      {outcome.info.maintenance_mode && (
        <p className="box box--warning">
          {t('Il sistema è in manutenzione: possono accedere solo gli amministratori.')}
        </p>
      )}
    </>
  );
}
