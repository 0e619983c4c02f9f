import { useEffect, useState } from 'react';
import { useAlerts } from '../alerts';
import type { ModuleDescriptor } from '../module';
import { useSession } from '../session';
import {
  fetchActivity,
  fetchAppointments,
  fetchPresence,
  type ActivityEntry,
  type Appointment,
  type Presence,
} from './api';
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
  /** null while loading. */
  const [activity, setActivity] = useState<ActivityEntry[] | null>(null);
  const [appointments, setAppointments] = useState<Appointment[] | null>(null);
  /** null while unknown: not loaded yet, not allowed, or failed. */
  const [presence, setPresence] = useState<Presence | null>(null);

  useEffect(() => {
    let open = true;
    void useAlerts.getState().refresh();
    fetchActivity().then(
      (list) => open && setActivity(list),
      () => open && setActivity([]),
    );
    if (withCalendar) {
      fetchAppointments(now).then(
        (list) => open && setAppointments(keptAppointments(list, new Date())),
        () => open && setAppointments([]),
      );
    }
    if (withPresence) {
      fetchPresence().then(
        (p) => open && setPresence(p),
        () => undefined,
      );
    }
    return () => {
      open = false;
    };
  }, [now, withCalendar, withPresence]);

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
