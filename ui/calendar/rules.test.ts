import { beforeEach, describe, expect, it } from 'vitest';
import type { EventDetail } from './api';
import {
  dayIndex,
  dayKey,
  defaultStart,
  heading,
  layoutDay,
  monthGrid,
  occurrenceDays,
  stepCursor,
  viewRange,
  type Occurrence,
} from './dates';
import { textOn } from './colour';
import { bodyOf, formOf, newForm, withStart } from './eventForm';
import { HIDDEN_KEY, readHidden, storeHidden, toggled, visibleIds } from './hidden';
import { describeRule, parseRule, ruleText } from './repeat';
import { badgeSummary, dialogSummary, serverAddress } from './sync';

function occurrence(start: Date | string, end: Date | string, extra: Partial<Occurrence> = {}) {
  const iso = (v: Date | string) => (typeof v === 'string' ? v : v.toISOString());
  return {
    event_id: 1,
    start_at: iso(start),
    end_at: iso(end),
    all_day: false,
    title: 'Riunione',
    location: null,
    color: '#2563eb',
    status: 'CONFIRMED',
    recurring: false,
    attendees_count: 0,
    attachments_count: 0,
    calendar_name: 'Ufficio',
    ...extra,
  } satisfies Occurrence;
}

const at = (h: number, m = 0) => new Date(2026, 2, 4, h, m);

describe('view ranges', () => {
  it.each([
    // March 2026 starts on a Sunday: the grid starts on Monday 23 February.
    ['month', new Date(2026, 2, 18), '2026-02-23', '2026-04-06'],
    // June 2026 starts on a Monday: the grid starts on the 1st itself.
    ['month', new Date(2026, 5, 30), '2026-06-01', '2026-07-13'],
    ['week', new Date(2026, 11, 13), '2026-12-07', '2026-12-14'],
    ['week', new Date(2026, 11, 14), '2026-12-14', '2026-12-21'],
    ['day', new Date(2026, 11, 13, 15), '2026-12-13', '2026-12-14'],
    ['agenda', new Date(2026, 11, 13), '2026-12-13', '2027-01-12'],
  ] as const)('%s of %s runs from %s to %s', (view, cursor, from, to) => {
    const range = viewRange(view, cursor);
    expect([dayKey(range.from), dayKey(range.to)]).toEqual([from, to]);
  });

  it('builds six weeks across months with the days outside shaded and today marked', () => {
    const cells = monthGrid(new Date(2026, 2, 18), new Date(2026, 2, 4, 10));
    expect(cells).toHaveLength(42);
    expect(cells[0]).toMatchObject({ key: '2026-02-23', inMonth: false });
    expect(cells[6]).toMatchObject({ key: '2026-03-01', inMonth: true });
    expect(cells[41]).toMatchObject({ key: '2026-04-05', inMonth: false });
    expect(cells.filter((c) => c.today).map((c) => c.key)).toEqual(['2026-03-04']);
    // Across a year and over the shorter February.
    expect(dayKey(stepCursor('month', new Date(2026, 11, 31), 1))).toBe('2027-01-01');
    expect(dayKey(stepCursor('month', new Date(2026, 0, 31), 1))).toBe('2026-02-01');
  });

  it('writes headings with initial capitals', () => {
    expect(heading('month', new Date(2026, 2, 18))).toBe('Marzo 2026');
    expect(heading('day', new Date(2026, 2, 18))).toBe('Mercoledì 18 Marzo 2026');
    expect(heading('week', new Date(2026, 2, 18))).toBe('16 Mar – 22 Mar 2026');
  });
});

describe('occurrences in days', () => {
  it('keeps all-day dates whatever the time zone, and ends on the day before the end', () => {
    const days = occurrenceDays(
      occurrence('2026-03-30T00:00:00Z', '2026-04-02T00:00:00Z', { all_day: true }),
    );
    expect(days.map(dayKey)).toEqual(['2026-03-30', '2026-03-31', '2026-04-01']);
    // A timed occurrence ending at midnight does not reach the next day.
    expect(occurrenceDays(occurrence(at(22), new Date(2026, 2, 5))).map(dayKey)).toEqual([
      '2026-03-04',
    ]);
    expect(occurrenceDays(occurrence(at(10), at(10))).map(dayKey)).toEqual(['2026-03-04']);
  });

  it('orders a day all-day first, then by start, then the longer first', () => {
    const range = viewRange('day', at(0));
    const short = occurrence(at(9), at(10), { title: 'breve' });
    const long = occurrence(at(9), at(12), { title: 'lunga' });
    const early = occurrence(at(8), at(9), { title: 'presto' });
    const whole = occurrence('2026-03-04T00:00:00Z', '2026-03-05T00:00:00Z', {
      all_day: true,
      title: 'tutto',
    });
    const index = dayIndex([short, long, early, whole], range);
    expect(index.get('2026-03-04')!.map((o) => o.title)).toEqual([
      'tutto',
      'presto',
      'lunga',
      'breve',
    ]);
    expect([...index.keys()]).toEqual(['2026-03-04']);
  });

  it('shares a column group among overlapping meetings and starts a new one after them', () => {
    const blocks = layoutDay(at(0), [
      occurrence(at(9), at(10), { title: 'a' }),
      occurrence(at(9, 30), at(11), { title: 'b' }),
      occurrence(at(9, 45), at(10, 30), { title: 'c' }),
      occurrence(at(11), at(12), { title: 'd' }),
      occurrence(at(14), at(14, 5), { title: 'e' }),
    ]);
    const placed = Object.fromEntries(
      blocks.map((b) => [b.occurrence.title, [b.col, b.cols, b.top, b.height]]),
    );
    expect(placed).toEqual({
      b: [1, 3, 570, 90],
      a: [0, 3, 540, 60],
      c: [2, 3, 585, 45],
      d: [0, 1, 660, 60],
      // Five minutes are drawn as twenty.
      e: [0, 1, 840, 20],
    });
  });

  it.each([
    [at(10, 7), '10:30'],
    [at(10, 30), '11:00'],
    [at(23, 10), '23:30'],
  ])('at %s a new event today starts at %s', (now, time) => {
    const start = defaultStart(now, now);
    expect(
      `${String(start.getHours()).padStart(2, '0')}:${String(start.getMinutes()).padStart(2, '0')}`,
    ).toBe(time);
  });

  it('starts a new event on another day at 09:00', () => {
    expect(defaultStart(new Date(2026, 2, 5), at(10))).toEqual(new Date(2026, 2, 5, 9, 0));
  });
});

describe('repeat rules', () => {
  it.each([
    ['FREQ=WEEKLY;BYDAY=MO,WE', 'FREQ=WEEKLY;BYDAY=MO,WE', 'Ogni settimana (Lun, Mer)'],
    ['rrule: freq=daily;count=5', 'FREQ=DAILY;COUNT=5', 'Ogni giorno, 5 volte'],
    [
      'FREQ=MONTHLY;INTERVAL=2;UNTIL=20261231T235959Z',
      'FREQ=MONTHLY;INTERVAL=2;UNTIL=20261231',
      'Ogni 2 mesi, fino al 31/12/2026',
    ],
    ['FREQ=WEEKLY;BYDAY=FR,MO;WKST=MO', 'FREQ=WEEKLY;BYDAY=MO,FR', 'Ogni settimana (Lun, Ven)'],
    [
      'FREQ=MONTHLY;BYDAY=1MO',
      'FREQ=MONTHLY;BYDAY=1MO',
      'Ripetizione personalizzata (FREQ=MONTHLY;BYDAY=1MO)',
    ],
    [
      'FREQ=YEARLY;BYMONTH=2',
      'FREQ=YEARLY;BYMONTH=2',
      'Ripetizione personalizzata (FREQ=YEARLY;BYMONTH=2)',
    ],
    ['', '', ''],
  ])('%s reads back as %s, described "%s"', (text, written, description) => {
    const form = parseRule(text);
    expect(ruleText(form)).toBe(written);
    expect(describeRule(form)).toBe(description);
  });

  it('opens the rules the form cannot show as custom, with the text kept', () => {
    expect(parseRule('FREQ=MONTHLY;BYDAY=1MO')).toMatchObject({
      freq: 'CUSTOM',
      raw: 'FREQ=MONTHLY;BYDAY=1MO',
    });
    expect(parseRule('FREQ=WEEKLY;BYDAY=MO,WE')).toMatchObject({
      freq: 'WEEKLY',
      byday: ['MO', 'WE'],
      end: 'never',
      count: 10,
    });
  });

  it("shows a timed series' end as the day of the last start it lets in, on any clock", () => {
    // Instants built on the local clock: the cases hold in every time zone.
    const start = new Date(2026, 11, 1, 9, 0);
    const stamp = (d: Date) => `${d.toISOString().slice(0, 19).replace(/[-:]/g, '')}Z`;
    const cases: Array<[Date, string]> = [
      [new Date(2026, 11, 20, 23, 59, 59), '2026-12-20'], // the end of the chosen day
      [new Date(2026, 11, 21, 8, 59, 59), '2026-12-20'], // a second before a split occurrence
      [new Date(2026, 11, 21, 9, 0, 0), '2026-12-21'], // an end that lets that start in
    ];
    for (const [end, day] of cases) {
      expect(parseRule(`FREQ=DAILY;UNTIL=${stamp(end)}`, start).until).toBe(day);
    }
  });

  it('writes what the form holds: interval, end and days in Monday-to-Sunday order', () => {
    const base = parseRule('FREQ=WEEKLY');
    expect(ruleText({ ...base, interval: 3, byday: ['SU', 'TU'], end: 'count', count: 0 })).toBe(
      'FREQ=WEEKLY;INTERVAL=3;COUNT=1;BYDAY=TU,SU',
    );
    expect(ruleText({ ...base, end: 'until', until: '' })).toBe('FREQ=WEEKLY');
    expect(ruleText({ ...base, freq: 'DAILY', byday: ['MO'] })).toBe('FREQ=DAILY');
  });
});

describe('hidden calendars', () => {
  beforeEach(() => localStorage.clear());

  it('survives in storage and reads anything unreadable as none hidden', () => {
    storeHidden(toggled(toggled([], 3), 5));
    expect(readHidden()).toEqual([3, 5]);
    expect(toggled([3, 5], 3)).toEqual([5]);
    for (const junk of ['{', '{"a":1}', '"3"']) {
      localStorage.setItem(HIDDEN_KEY, junk);
      expect(readHidden()).toEqual([]);
    }
  });

  it('asks for the visible calendars only when some are hidden, "0" when all are', () => {
    const calendars = [{ id: 1 }, { id: 2 }];
    expect(visibleIds(calendars, [])).toBeUndefined();
    expect(visibleIds(calendars, [9])).toBeUndefined();
    expect(visibleIds(calendars, [1])).toBe('2');
    expect(visibleIds(calendars, [2, 1])).toBe('0');
  });
});

describe('event form', () => {
  const detail = (event: Partial<EventDetail['event']>): EventDetail => ({
    event: {
      id: 4,
      calendar_id: 2,
      title: 'Ferie',
      description: '',
      location: '',
      url: '',
      categories: '',
      all_day: true,
      start_at: '2026-03-03T00:00:00Z',
      end_at: '2026-03-06T00:00:00Z',
      status: 'CONFIRMED',
      busy: true,
      rrule: '',
      recurrence_id: null,
      reminder_minutes: null,
      version: 3,
      organizer_email: '',
      organizer_name: '',
      dirty: false,
      ...event,
    },
    attendees: [],
    attachments: [],
    can_edit: true,
    calendar_name: 'Ufficio',
    created_by_name: 'Anna',
    synced: false,
  });

  it('sends an all-day event as whole UTC days and reopens it on the same dates', () => {
    const form = formOf(detail({}));
    expect([form.startDate, form.endDate, form.reminder]).toEqual(['2026-03-03', '2026-03-05', '']);
    expect(bodyOf(form)).toMatchObject({
      start_at: '2026-03-03T00:00:00.000Z',
      end_at: '2026-03-06T00:00:00.000Z',
      reminder_minutes: null,
    });
    // An end before the start is sent as a one-day event.
    expect(bodyOf({ ...form, endDate: '2026-03-01' }).end_at).toBe('2026-03-04T00:00:00.000Z');
  });

  it('keeps the length when the start moves, and sends local times as instants', () => {
    const form = { ...newForm(2, new Date(2026, 2, 4, 23, 30)), endTime: '01:15' };
    expect([form.endDate, form.endTime]).toEqual(['2026-03-05', '01:15']);
    const moved = withStart(form, '2026-03-10', '08:00');
    expect([moved.endDate, moved.endTime]).toEqual(['2026-03-10', '09:45']);
    expect(bodyOf(moved).start_at).toBe(new Date(2026, 2, 10, 8, 0).toISOString());
    const days = withStart(formOf(detail({})), '2026-03-30', '');
    expect([days.startDate, days.endDate]).toEqual(['2026-03-30', '2026-04-01']);
  });

  it('sends an edit of one occurrence with its scope and without a rule of its own', () => {
    const form = formOf(detail({ all_day: false, rrule: 'FREQ=WEEKLY;COUNT=5' }));
    const occurrenceStart = '2026-03-10T09:00:00Z';
    const options = { version: 3, occurrenceStart, originalRule: 'FREQ=WEEKLY;COUNT=5' };
    expect(bodyOf(form, { ...options, scope: 'this' })).not.toHaveProperty('rrule');
    expect(bodyOf(form, { ...options, scope: 'this' })).toMatchObject({
      scope: 'this',
      occurrence_start: occurrenceStart,
      version: 3,
    });
    // The following ones keep what is left of the count unless the rule was changed.
    expect(bodyOf(form, { ...options, scope: 'following' })).not.toHaveProperty('rrule');
    const changed = { ...form, repeat: parseRule('FREQ=DAILY') };
    expect(bodyOf(changed, { ...options, scope: 'following' }).rrule).toBe('FREQ=DAILY');
    expect(bodyOf(form, { ...options, scope: 'all' })).not.toHaveProperty('scope');
  });
});

describe('synchronisation texts', () => {
  const result = {
    pulled: 2,
    pushed: 1,
    deleted_local: 1,
    deleted_remote: 1,
    conflicts: 0,
    errors: [],
  };

  it('reports a run in the dialog and from the badge', () => {
    expect(dialogSummary(result)).toBe('Ricevuti 2, inviati 1, eliminati 2.');
    expect(dialogSummary({ ...result, conflicts: 1, errors: ['a', 'b'] })).toBe(
      'Ricevuti 2, inviati 1, eliminati 2, conflitti 1 (vince il server). Errori: a; b',
    );
    expect(badgeSummary('Ufficio', { ...result, deleted_local: 0, deleted_remote: 0 })).toBe(
      '«Ufficio» sincronizzato: 2 ricevuti, 1 inviati.',
    );
    expect(badgeSummary('Ufficio', { ...result, conflicts: 3 })).toBe(
      '«Ufficio» sincronizzato: 2 ricevuti, 1 inviati, 2 eliminati, 3 conflitti (vince il server).',
    );
  });

  it.each([
    [
      'NEXTCLOUD',
      'https://cloud.example.org/remote.php/dav/calendars/anna/lavoro/',
      'https://cloud.example.org',
    ],
    ['NEXTCLOUD', '/remote.php/dav/', '/remote.php/dav/'],
    ['NEXTCLOUD', 'https://cloud.example.org', 'https://cloud.example.org'],
    ['CALDAV', 'https://dav.example.org/remote.php/x', 'https://dav.example.org/remote.php/x'],
  ])('a %s calendar at %s shows the address %s', (mode, url, shown) => {
    expect(serverAddress(mode, url)).toBe(shown);
  });
});

describe('all-day chips', () => {
  it.each([
    ['#2563eb', '#ffffff'],
    ['#dc2626', '#ffffff'],
    ['#475569', '#ffffff'],
    ['#ca8a04', '#0f172a'],
    ['#16a34a', '#0f172a'],
    ['#fff', '#0f172a'],
    ['teal', '#ffffff'],
  ])('write on %s in %s', (colour, text) => {
    expect(textOn(colour)).toBe(text);
  });
});
