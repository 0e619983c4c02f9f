// "Utenti e permessi": users, their permissions and their sessions.
import { lazy } from 'react';
import { UserCog } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const users: ModuleDescriptor = {
  id: 'users',
  label: 'Utenti e permessi',
  group: 'Sistema',
  permission: ['users.user.read'],
  icon: UserCog,
  apps: ['users'],
  view: lazy(() => import('./UsersScreen').then((m) => ({ default: m.UsersScreen }))),
};
