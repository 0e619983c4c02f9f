// "Registro modifiche": the audit log, one user's activity, sessions and sign-in attempts.
import { lazy } from 'react';
import { History } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const audit: ModuleDescriptor = {
  id: 'audit',
  label: 'Registro modifiche',
  group: 'Sistema',
  permission: ['audit.log.read'],
  icon: History,
  view: lazy(() => import('./AuditScreen').then((m) => ({ default: m.AuditScreen }))),
};
