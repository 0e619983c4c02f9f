import { useTranslate, uiLocale } from '../lang';
import type { User } from '../session';
import { useUi } from '../ui';
import type { Presence } from './api';
import { greeting } from './home';

export function HomeBanner({
  user,
  now,
  presence,
}: {
  user: User;
  now: Date;
  presence: Presence | null;
}) {
  const t = useTranslate();
  const go = useUi((s) => s.go);
  const date = new Intl.DateTimeFormat(uiLocale(), {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  }).format(now);
  const hours = new Intl.NumberFormat(uiLocale(), { maximumFractionDigits: 1 });
  return (
    <section className="home-banner">
      <div>
        <div className="home-banner__date">{date}</div>
        <h1 className="home-banner__greeting">
          {t(greeting(now.getHours()))}, {user.first_name || user.username}
        </h1>
        <div className="home-banner__sub">
          {user.company?.company_name ?? t('Nessuna azienda associata.')}
          {user.job_title && ` · ${user.job_title}`}
        </div>
      </div>
      {presence && (
        <button type="button" className="presence-pill" onClick={() => go('timesheet')}>
          <span
            className={
              presence.present ? 'presence-pill__dot presence-pill__dot--on' : 'presence-pill__dot'
            }
          />
          {presence.present
            ? `${t('In servizio')} · ${hours.format(presence.hours_today)} h`
            : t("Timbra l'entrata")}
        </button>
      )}
    </section>
  );
}
