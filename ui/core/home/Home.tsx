import { useEffect, useState } from 'react';
import { useAlerts } from '../alerts';
import type { ModuleDescriptor } from '../module';
import { useSession } from '../session';
import { useLoad } from '../load';
import { fetchActivity, fetchAppointments, fetchPresence } from './api';
import { ActivitySection } from './ActivitySection';
import { AppointmentsSection } from './AppointmentsSection';
import { AlertsSection, QuickAccess } from './HomeSections';
import { HomeBanner } from './HomeBanner';
import { keptAppointments, quickAccess } from './home';
import { KeyFigures } from './KeyFigures';

/** The first screen after sign-in: who and when, key figures, alerts, activity, agenda, links. */
export function Home({ modules }: { modules: readonly ModuleDescriptor[] }) {
  const user = useSession((s) => s.user);
  const can = useSession((s) => s.can);
  const withCalendar = can('calendar.event.read');
  const withPresence = can('timesheet.punch.create');
  const [now] = useState(() => new Date());
  useEffect(() => void useAlerts.getState().refresh(), []);
  // Each list is null while loading and empty after a failure; presence stays unknown (null)
  // until loaded, and without the permission.
  const activityLoad = useLoad('home/activity', fetchActivity);
  const activity = activityLoad.data ?? (activityLoad.error === undefined ? null : []);
  const appointmentsLoad = useLoad(withCalendar ? 'calendar/events' : null, () =>
    fetchAppointments(now).then((list) => keptAppointments(list, new Date())),
  );
  const appointments = appointmentsLoad.data ?? (appointmentsLoad.error === undefined ? null : []);
  const presence = useLoad(withPresence ? 'timesheet/me' : null, fetchPresence).data ?? null;

  if (!user) return null;
  const quick = quickAccess(modules, can);
  return (
    <div className="home">
      <HomeBanner user={user} now={now} presence={presence} />
      <KeyFigures
        now={now}
        appointments={withCalendar ? appointments : undefined}
        presence={presence}
        activity={activity}
        quickCount={quick.length}
      />
      <div className="home__grid">
        <div className="home__column home__column--main">
          <AlertsSection />
          <ActivitySection
            entries={activity}
            everyone={can('audit.log.read')}
            now={now}
            modules={modules}
          />
        </div>
        <div className="home__column">
          {withCalendar && <AppointmentsSection appointments={appointments} now={now} />}
          <QuickAccess entries={quick} />
        </div>
      </div>
    </div>
  );
}
