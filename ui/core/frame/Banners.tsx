import { useTranslate } from '../lang';
import { CLIENT_API_VERSION, type ServerInfo } from '../session';
import type { OfferedUpdate } from '../update';

interface BannersProps {
  offline: boolean;
  server: ServerInfo | null;
  update: OfferedUpdate | null;
}

/** Connection, API version and client update, in that order; they inform and never block. */
export function Banners({ offline, server, update }: BannersProps) {
  const t = useTranslate();
  return (
    <>
      {offline && (
        <div className="banner banner--error" role="alert" data-testid="offline-banner">
          {t(
            'Connessione al server assente: i dati mostrati potrebbero non essere aggiornati e le modifiche non vengono salvate.',
          )}
        </div>
      )}
      {server && server.api_version !== CLIENT_API_VERSION && (
        <div className="banner banner--warning" role="alert">
          {t(
            'Versione API del server ({s}) diversa da quella del client ({c}): aggiornare il client prima di continuare.',
            { s: server.api_version, c: CLIENT_API_VERSION },
          )}
        </div>
      )}
      {update && (
        <div className="banner banner--info" data-testid="update-banner">
          {t('È disponibile la versione {v} del client', { v: update.version })}
          {update.notes !== '' && `: ${update.notes}`}
          {'. '}
          {update.url && (
            <a href={update.url} target="_blank" rel="noreferrer">
              {t('Scarica')}
            </a>
          )}
        </div>
      )}
    </>
  );
}
