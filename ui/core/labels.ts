// Label tables shared by the audit log, the history panels and the permission matrix. The labels
// are Italian; a screen that shows them translated passes them through `translate`.

const MODULES: Readonly<Record<string, string>> = {
  users: 'Utenti e sistema',
  auth: 'Accesso',
  audit: 'Registro modifiche',
  asset: 'Anagrafica',
  warehouse: 'Magazzino',
  workorder: 'WorkOrder',
  purchasing: 'Acquisti',
  sales: 'Vendite',
  timesheet: 'Presenze',
  hr: 'Risorse umane',
  calendar: 'Calendario',
  contracts: 'Contratti',
  kuvo: 'Sistema',
  reporting: 'Reporting',
  documenti: 'Documenti',
  pdf: 'PDF',
  printing: 'Stampa',
  query: 'Interrogazioni',
  export: 'Export Excel',
};

const OPERATIONS: Readonly<Record<string, string>> = {
  CREATE: 'Creazione',
  UPDATE: 'Modifica',
  DELETE: 'Eliminazione',
  TRANSITION: 'Cambio stato',
  LOGIN: 'Accesso',
  LOGIN_FAILED: 'Accesso fallito',
  LOGOUT: 'Uscita',
  PERMISSION_CHANGE: 'Permessi',
  PRINT: 'Stampa',
  EXPORT: 'Export',
  IMPORT: 'Import',
  QUERY: 'Interrogazione',
};

/** Column headings of the permission matrix, in display order. */
export const PERMISSION_ACTIONS: ReadonlyArray<readonly [string, string]> = [
  ['create', 'Crea'],
  ['read', 'Visualizza'],
  ['update', 'Modifica'],
  ['delete', 'Elimina'],
  ['approve', 'Approva'],
];

export function moduleLabel(key: string): string {
  return Object.hasOwn(MODULES, key) ? MODULES[key]! : key;
}

export function operationLabel(code: string): string {
  return Object.hasOwn(OPERATIONS, code) ? OPERATIONS[code]! : code;
}

/** The module keys and operation codes with a label, in table order: the audit log's filters. */
export const MODULE_KEYS: readonly string[] = Object.keys(MODULES);
export const OPERATION_CODES: readonly string[] = Object.keys(OPERATIONS);
