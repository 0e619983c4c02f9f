import { useId, type ReactNode } from 'react';
import { Info, OctagonAlert, TriangleAlert } from 'lucide-react';
import { runAlertAction, useAlerts, type Severity } from '../alerts';
import { useTranslate } from '../lang';
import type { ModuleDescriptor } from '../module';
import { useUi } from '../ui';

/** A titled card of the dashboard, named by its title for assistive technology. */
export function HomeSection({
  title,
  area,
  action,
  children,
}: {
  title: string;
  area: string;
  action?: ReactNode;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <section className={`card home-section home-section--${area}`} aria-labelledby={id}>
      <div className="home-section__head">
        <h2 id={id} className="card__title">
          {title}
        </h2>
        {action}
      </div>
      {children}
    </section>
  );
}

const SEVERITY_ICONS = { danger: OctagonAlert, warning: TriangleAlert, info: Info } as const;

function SeverityIcon({ severity }: { severity: Severity }) {
  const Icon = Object.hasOwn(SEVERITY_ICONS, severity) ? SEVERITY_ICONS[severity] : Info;
  return (
    <span className={`round-icon round-icon--${severity}`}>
      <Icon size={15} aria-hidden />
    </span>
  );
}

export function AlertsSection() {
  const t = useTranslate();
  const items = useAlerts((s) => s.items);
  const loaded = useAlerts((s) => s.loadedAt > 0);
  return (
    <HomeSection
      title={t('Avvisi e scadenze')}
      area="alerts"
      action={
        <button
          type="button"
          className="btn btn--compact"
          onClick={() => void useAlerts.getState().refresh()}
        >
          {t('Aggiorna')}
        </button>
      }
    >
      {items.length === 0 ? (
        <p className="text-muted">
          {loaded ? t('Tutto in ordine: nessuna scadenza nei prossimi giorni.') : t('Caricamento…')}
        </p>
      ) : (
        <ul className="home-list home-list--scroll">
          {items.map((alert, i) => (
            <li key={i}>
              <button type="button" className="home-item" onClick={() => runAlertAction(alert)}>
                <SeverityIcon severity={alert.severity} />
                <span className="home-item__text">
                  <span className="home-item__title">{alert.title}</span>
                  <span className="home-item__sub">{alert.detail}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </HomeSection>
  );
}

export function QuickAccess({ entries }: { entries: readonly ModuleDescriptor[] }) {
  const t = useTranslate();
  const go = useUi((s) => s.go);
  return (
    <HomeSection title={t('Accesso rapido')} area="quick">
      {entries.length === 0 ? (
        <p className="text-muted">{t('Nessun permesso assegnato: contatta un gestore utenti.')}</p>
      ) : (
        <div className="quick-grid">
          {entries.map(({ id, label, icon: Icon, planned }) => (
            <button key={id} type="button" className="quick-grid__item" onClick={() => go(id)}>
              <Icon size={20} aria-hidden />
              {t(label)}
              {planned && <span className="badge badge--grey">{t('non ancora disponibile')}</span>}
            </button>
          ))}
        </div>
      )}
    </HomeSection>
  );
}
