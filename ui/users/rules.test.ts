import { describe, expect, it } from 'vitest';
import type { User } from '../core/session';
import type { CatalogPermission, ManagedUser } from './api';
import { groupPermissions, rights, selectionChanged } from './rules';

function target(over: Partial<ManagedUser>): ManagedUser {
  return {
    id: 2,
    username: 'bruno',
    first_name: '',
    last_name: '',
    email: '',
    phone: '',
    department: '',
    job_title: '',
    is_active: true,
    is_superuser: false,
    is_admin_operational: false,
    permissions: [],
    last_login: null,
    version: 1,
    ...over,
  };
}

const editor = (over: Partial<User>) =>
  ({
    id: 1,
    is_active: true,
    is_superuser: false,
    is_admin_operational: false,
    permissions: [],
    ...over,
  }) as User;

const MANAGER = [
  'users.user.read',
  'users.user.update',
  'users.user.delete',
  'users.permission.update',
  'users.admin_operational.update',
];

describe('what an editor may do to a user', () => {
  const root = editor({ is_superuser: true });
  const manager = editor({ permissions: MANAGER });
  const otherRoot = target({ id: 3, is_superuser: true });
  const onlyRoot = target({ id: 1, username: 'root', is_superuser: true });

  it.each([
    // [who, target, list, the rights expected to be true]
    [
      'a manager on a plain user',
      manager,
      target({}),
      [],
      [
        'update',
        'toggleActive',
        'remove',
        'sessions',
        'adminOperational',
        'matrixShown',
        'matrixEditable',
      ],
    ],
    ['a manager on a superuser: nothing but looking', manager, otherRoot, [], []],
    [
      'a manager on a user holding a code he lacks: permissions only, box by box',
      manager,
      target({ permissions: ['sales.quote.create'] }),
      [],
      ['adminOperational', 'matrixShown', 'matrixEditable'],
    ],
    [
      'a manager on an operational administrator',
      manager,
      target({ is_admin_operational: true }),
      [],
      ['adminOperational', 'matrixEditable'],
    ],
    ['a reader', editor({ permissions: ['users.user.read'] }), target({}), [], ['matrixShown']],
    ['a superuser on himself', root, onlyRoot, [onlyRoot], ['self', 'update', 'superuserShown']],
    [
      'a superuser on another superuser',
      root,
      otherRoot,
      [onlyRoot, otherRoot],
      [
        'update',
        'toggleActive',
        'remove',
        'sessions',
        'superuserShown',
        'superuserEnabled',
        'matrixEditable',
      ],
    ],
    [
      'anyone on the last active superuser',
      root,
      otherRoot,
      [otherRoot, target({ id: 1, is_superuser: true, is_active: false })],
      ['update', 'sessions', 'superuserShown', 'matrixEditable'],
    ],
  ] as const)('%s', (_, who, whom, list, expected) => {
    const granted = Object.entries(rights(who, whom, list))
      .filter(([, yes]) => yes)
      .map(([name]) => name);
    expect(granted.sort()).toEqual([...expected].sort());
  });

  it('a manager on himself edits nothing that could lock him out', () => {
    const self = rights(manager, target({ id: 1, permissions: MANAGER }), []);
    expect(self).toMatchObject({ self: true, toggleActive: false, remove: false, sessions: false });
    expect(self).toMatchObject({
      adminOperational: false,
      matrixEditable: false,
      superuserShown: false,
    });
  });
});

describe('the permission grid', () => {
  const p = (
    app: string,
    model: string,
    action: string,
    description: string,
  ): CatalogPermission => ({
    code: `${app}.${model}.${action}`,
    app,
    model,
    action,
    description,
  });

  it('groups by module then object in catalogue order, labelled by the first description', () => {
    const modules = groupPermissions([
      p('warehouse', 'item', 'read', 'Visualizzare articolo'),
      p('sales', 'quote', 'create', 'Creare preventivo di vendita'),
      p('warehouse', 'item', 'delete', 'Eliminare articolo (definitivo)'),
      p('warehouse', 'stock', 'read', 'Visualizzare giacenza'),
      p('sales', 'quote', 'read', 'Visualizzare preventivo'),
    ]);
    expect(modules).toEqual([
      {
        app: 'warehouse',
        rows: [
          {
            model: 'item',
            label: 'articolo',
            codes: { read: 'warehouse.item.read', delete: 'warehouse.item.delete' },
          },
          { model: 'stock', label: 'giacenza', codes: { read: 'warehouse.stock.read' } },
        ],
      },
      {
        app: 'sales',
        rows: [
          {
            model: 'quote',
            label: 'preventivo di vendita',
            codes: { create: 'sales.quote.create', read: 'sales.quote.read' },
          },
        ],
      },
    ]);
  });

  it.each([
    [['a', 'b'], ['a', 'b'], false],
    [['b', 'a'], ['a', 'b'], false],
    [['a'], ['a', 'b'], true],
    [['a', 'c'], ['a', 'b'], true],
    [[], [], false],
  ])('selection %j against %j changed: %s', (selected, granted, changed) => {
    expect(selectionChanged(new Set(selected), granted)).toBe(changed);
  });
});
