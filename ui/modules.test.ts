import { describe, expect, it } from 'vitest';
import { groupEntries, visibleEntries } from './core/navigation';
import type { User } from './core/session';
import { MODULES } from './modules';

function user(over: Partial<User>): User {
  return {
    id: 1,
    username: 'u',
    first_name: '',
    last_name: '',
    job_title: '',
    is_active: true,
    is_superuser: false,
    is_admin_operational: false,
    permissions: [],
    company: null,
    totp_setup_required: false,
    ...over,
  };
}

const ALL = [
  'home',
  'asset',
  'warehouse',
  'workorder',
  'purchasing',
  'sales',
  'reporting',
  'hr',
  'timesheet',
  'calendar',
  'documenti',
  'pdf',
  'printing',
  'query',
  'users',
  'company',
  'configuration',
  'backup',
  'audit',
];
const MOBILE = [
  'home',
  'asset',
  'warehouse',
  'workorder',
  'purchasing',
  'sales',
  'hr',
  'timesheet',
  'calendar',
  'documenti',
  'pdf',
];

describe('the sidebar made of the list of modules', () => {
  it.each([
    [
      'only timesheet.punch.read',
      user({ permissions: ['timesheet.punch.read'] }),
      false,
      ['home', 'timesheet'],
    ],
    [
      'one code out of a list of three',
      user({ permissions: ['sales.taxcalculator.read', 'workorder.request.read'] }),
      false,
      ['home', 'workorder', 'company'],
    ],
    [
      'backup needs the superuser, not the code',
      user({ permissions: ['users.configuration.update'] }),
      false,
      ['home'],
    ],
    [
      'operational administrator: every code but no backup',
      user({ is_admin_operational: true }),
      false,
      ALL.filter((id) => id !== 'backup'),
    ],
    ['superuser', user({ is_superuser: true }), false, ALL],
    ['superuser on the mobile build', user({ is_superuser: true }), true, MOBILE],
    [
      'an inactive superuser keeps only home',
      user({ is_superuser: true, is_active: false }),
      false,
      ['home'],
    ],
    ['nobody signed in', null, false, ['home']],
  ])('%s', (_name, who, mobile, ids) => {
    expect(visibleEntries(MODULES, who, mobile).map((e) => e.id)).toEqual(ids);
  });

  it('groups in the order they first occur, entries in table order', () => {
    const groups = groupEntries(
      visibleEntries(
        MODULES,
        user({ permissions: ['audit.log.read', 'query.sql.read', 'asset.asset.read'] }),
        false,
      ),
    );
    expect(groups.map((g) => [g.group, g.entries.map((e) => e.id)])).toEqual([
      ['Generale', ['home']],
      ['Moduli', ['asset']],
      ['Trasversali', ['query']],
      ['Sistema', ['audit']],
    ]);
  });
});

it('each module has its own screen id, and home stays the frame’s', () => {
  const ids = MODULES.map((m) => m.id);
  expect(new Set(ids).size).toBe(ids.length);
  expect(ids).not.toContain('home');
});
