// What the users screen shows and allows, apart from drawing it: the permission grid's grouping and
// the rights an editor has over one user. The server enforces all of it again; these rules only
// keep the screen from offering what would be refused or would lock someone out.
import { translate } from '../core/lang';
import { userCan, type User } from '../core/session';
import type { CatalogPermission, ManagedUser } from './api';

/** The grid's usual columns in display order, with their headings. */
export const ACTIONS: ReadonlyArray<readonly [string, string]> = [
  ['read', 'Visualizza'],
  ['create', 'Crea'],
  ['update', 'Modifica'],
  ['delete', 'Elimina'],
  ['approve', 'Approva'],
];

/** Headings of actions some module declares beyond the usual ones. */
const OTHER_HEADINGS: Readonly<Record<string, string>> = { manage: 'Gestisci' };

/**
 * The grid's columns: the usual actions, then every other action the catalogue has, in catalogue
 * order, so that no code is left without a box. An unknown action is headed by the verb its
 * description starts with.
 */
export function actionColumns(
  catalog: readonly CatalogPermission[],
): ReadonlyArray<readonly [string, string]> {
  const columns = [...ACTIONS];
  for (const p of catalog) {
    if (columns.some(([action]) => action === p.action)) continue;
    const verb = p.description.trim().split(/\s+/)[0] || p.action;
    columns.push([p.action, OTHER_HEADINGS[p.action] ?? verb]);
  }
  return columns;
}

export interface PermissionRow {
  model: string;
  label: string;
  /** action → code, only for the actions the catalogue has. */
  codes: Record<string, string>;
}

export interface PermissionModule {
  app: string;
  rows: PermissionRow[];
}

/** A description names the action first ("Può visualizzare articolo"): the rest names the object. */
export function objectLabel(description: string): string {
  const words = description.trim().split(/\s+/);
  return words.slice(1).join(' ');
}

/** The catalogue by module, then by object, both in catalogue order. */
export function groupPermissions(catalog: readonly CatalogPermission[]): PermissionModule[] {
  const modules: PermissionModule[] = [];
  for (const p of catalog) {
    let module = modules.find((m) => m.app === p.app);
    if (!module) {
      module = { app: p.app, rows: [] };
      modules.push(module);
    }
    let row = module.rows.find((r) => r.model === p.model);
    if (!row) {
      row = { model: p.model, label: objectLabel(p.description), codes: {} };
      module.rows.push(row);
    }
    row.codes[p.action] = p.code;
  }
  return modules;
}

/** One grants or revokes only what one holds. */
export function holds(editor: User | null, code: string): boolean {
  return userCan(editor, code);
}

/** Whether the ticked codes differ from what the user has now. */
export function selectionChanged(selected: ReadonlySet<string>, granted: readonly string[]) {
  return selected.size !== granted.length || [...selected].some((c) => !granted.includes(c));
}

export function roleBadge(u: ManagedUser): string | null {
  if (u.is_superuser) return 'superuser';
  if (u.is_admin_operational) return 'amm. op.';
  return null;
}

/** The list's second line: the name, and the department when there is one. */
export function userLine(u: ManagedUser): string {
  const name = `${u.first_name} ${u.last_name}`.trim() || '—';
  return u.department ? `${name} · ${u.department}` : name;
}

export function isLastActiveSuperuser(target: ManagedUser, users: readonly ManagedUser[]) {
  if (!target.is_superuser || !target.is_active) return false;
  return !users.some((u) => u.id !== target.id && u.is_superuser && u.is_active);
}

/** What an editor may do to one user from the detail. */
export interface Rights {
  self: boolean;
  /** Personal data, password, activation: a superuser is changed only by another superuser. */
  update: boolean;
  toggleActive: boolean;
  remove: boolean;
  sessions: boolean;
  adminOperational: boolean;
  /** The superuser box: shown only to superusers. */
  superuserShown: boolean;
  superuserEnabled: boolean;
  matrixShown: boolean;
  matrixEditable: boolean;
}

/**
 * Whether an editor may act on another's account at all (password, data, activation, sessions,
 * deletion): only a superuser on a superuser, only an administrator on an operational
 * administrator, and nobody on a user who holds a permission the editor lacks.
 */
export function reaches(editor: User | null, target: ManagedUser): boolean {
  if (!editor) return false;
  if (editor.id === target.id) return true;
  if (target.is_superuser && !editor.is_superuser) return false;
  const admin = editor.is_superuser || editor.is_admin_operational;
  if (target.is_admin_operational && !admin) return false;
  return target.permissions.every((code) => userCan(editor, code));
}

export function rights(
  editor: User | null,
  target: ManagedUser,
  users: readonly ManagedUser[],
): Rights {
  const self = editor?.id === target.id;
  // Permissions are granted one by one (each box its own rule); the account's actions need reach.
  const reachable = !!editor?.is_superuser || !target.is_superuser;
  const update = reaches(editor, target) && userCan(editor, 'users.user.update');
  // Nobody takes the last active superuser away, whoever asks.
  const last = isLastActiveSuperuser(target, users);
  return {
    self,
    update,
    toggleActive: update && !self && !last,
    remove: reaches(editor, target) && userCan(editor, 'users.user.delete') && !self && !last,
    sessions: update && !self,
    adminOperational:
      userCan(editor, 'users.admin_operational.update') && !self && !target.is_superuser,
    superuserShown: !!editor?.is_superuser,
    superuserEnabled: !!editor?.is_superuser && !self && !last,
    matrixShown: !target.is_superuser && !target.is_admin_operational,
    matrixEditable: reachable && userCan(editor, 'users.permission.update') && !self,
  };
}

/** The question before resetting someone's authenticator. */
export function resetTotpQuestion(target: ManagedUser): string {
  const values = { u: target.username };
  return target.is_superuser || target.is_admin_operational
    ? translate(
        "Azzerare l'app di autenticazione di {u}? Serve se ha perso il telefono: al prossimo accesso entrerà con la sola password e dovrà configurarla di nuovo. Le sue sessioni vengono chiuse.",
        values,
      )
    : translate(
        "Azzerare l'app di autenticazione di {u}? Serve se ha perso il telefono: al prossimo accesso entrerà con la sola password. Le sue sessioni vengono chiuse.",
        values,
      );
}
