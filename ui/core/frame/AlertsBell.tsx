import { useEffect } from 'react';
import { Bell } from 'lucide-react';
import { alertBadge, ALERTS_REFRESH_MS, useAlerts } from '../alerts';
import { useTranslate } from '../lang';
import { useUi } from '../ui';

/** Header bell: reloads the alerts while shown; a click leads to the dashboard that lists them. */
export function AlertsBell() {
  const t = useTranslate();
  const items = useAlerts((s) => s.items);
  const go = useUi((s) => s.go);
  const badge = alertBadge(items);

  useEffect(() => {
    const { refresh } = useAlerts.getState();
    void refresh();
    const timer = setInterval(() => void refresh(), ALERTS_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  return (
    <button
      type="button"
      className="btn btn--icon bell"
      title={t('Avvisi e scadenze')}
      aria-label={t('Avvisi e scadenze')}
      onClick={() => go('home')}
    >
      <Bell size={18} />
      {badge && (
        <span className={`bell__badge bell__badge--${badge.tone}`} data-testid="alerts-badge">
          {badge.count}
        </span>
      )}
    </button>
  );
}
