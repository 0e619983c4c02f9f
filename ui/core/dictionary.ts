// The two dictionaries behind `translate`. Coded keys ("status.DRAFT") name enumerated codes; every
// other English entry is keyed by the Italian text it replaces. Each screen adds its phrases to
// EN_PHRASES under its own heading; a text without an entry shows in Italian in both languages.

type Dictionary = Readonly<Record<string, string>>;

/** Coded keys: [Italian, English]. */
const CODED: Readonly<Record<string, readonly [string, string]>> = {
  'status.DRAFT': ['Bozza', 'Draft'],
  'status.PLANNED': ['Pianificato', 'Planned'],
  'status.IN_EXECUTION': ['Esecuzione', 'In execution'],
  'status.COMPLETED': ['Completato', 'Completed'],
  'extra.BLOCKED': ['Bloccato', 'Blocked'],
  'extra.DELETED': ['Eliminato', 'Deleted'],
  'extra.CANCELLED': ['Annullato', 'Cancelled'],
  'extra.DELIVERED': ['Consegnato', 'Delivered'],
  'extra.SHIPPING': ['Spedizione', 'Shipping'],
  'type.PRODUCTION': ['Produzione', 'Production'],
  'type.MAINTENANCE': ['Manutenzione', 'Maintenance'],
  'type.SERVIZI': ['Servizi', 'Services'],
  'type.PROGETTI': ['Progetti', 'Projects'],
  'priority.LOW': ['Bassa', 'Low'],
  'priority.MEDIUM': ['Media', 'Medium'],
  'priority.HIGH': ['Alta', 'High'],
  'priority.URGENT': ['Urgente', 'Urgent'],
  'maint.PREVENTIVE': ['Preventiva', 'Preventive'],
  'maint.CORRECTIVE': ['Correttiva', 'Corrective'],
  'svcstatus.PENDING': ['In attesa', 'Pending'],
  'svcstatus.IN_EXECUTION': ['In esecuzione', 'In execution'],
  'svcstatus.COMPLETED': ['Completata', 'Completed'],
  'kind.PURCHASED': ['Acquistata', 'Purchased'],
  'kind.RENDERED': ['Effettuata', 'Performed'],
  'procurement.BUY': ['Acquistato', 'Bought'],
  'procurement.PRODUCE': ['Prodotto', 'Produced'],
  'frequency.DAILY': ['Giornaliera', 'Daily'],
  'frequency.WEEKLY': ['Settimanale', 'Weekly'],
  'frequency.MONTHLY': ['Mensile', 'Monthly'],
  'frequency.QUARTERLY': ['Trimestrale', 'Quarterly'],
  'frequency.SEMI_ANNUAL': ['Semestrale', 'Semi-annual'],
  'frequency.ANNUAL': ['Annuale', 'Annual'],
  'frequency.BIENNIAL': ['Biennale', 'Biennial'],
  'reqstatus.OPEN': ['Aperta', 'Open'],
  'reqstatus.CONVERTED': ['Trasformata in WorkOrder', 'Converted to WorkOrder'],
  'reqstatus.REJECTED': ['Rifiutata', 'Rejected'],
  'unit.day': ['Giorno', 'Day'],
  'unit.week': ['Settimana', 'Week'],
  'unit.month': ['Mese', 'Month'],
  'unit.quarter': ['Trimestre', 'Quarter'],
  'tab.buy': ['Acquisti', 'Buy'],
  'tab.produce': ['Vendite', 'Produce'],
  'transition.PLANNED': ['Pianifica', 'Plan'],
  'transition.IN_EXECUTION': ['Avvia esecuzione', 'Start execution'],
  'transition.COMPLETED': ['Completa', 'Complete'],
  'transition.CANCELLED': ['Annulla', 'Cancel'],
  'transition.DELETED': ['Elimina', 'Delete'],

  // Planning board columns: col.<position>.<unit>.
  'col.prev.day': ['Giorni precedenti', 'Previous days'],
  'col.prev.week': ['Settimane precedenti', 'Previous weeks'],
  'col.prev.month': ['Mesi precedenti', 'Previous months'],
  'col.prev.quarter': ['Trimestri precedenti', 'Previous quarters'],
  'col.current.day': ['Oggi', 'Today'],
  'col.current.week': ['Settimana corrente', 'Current week'],
  'col.current.month': ['Mese corrente', 'Current month'],
  'col.current.quarter': ['Trimestre corrente', 'Current quarter'],
  'col.next.day': ['Domani', 'Tomorrow'],
  'col.next.week': ['Settimana successiva', 'Next week'],
  'col.next.month': ['Mese successivo', 'Next month'],
  'col.next.quarter': ['Trimestre successivo', 'Next quarter'],
  'col.following.day': ['Giorni successivi', 'Following days'],
  'col.following.week': ['Settimane successive', 'Following weeks'],
  'col.following.month': ['Mesi successivi', 'Following months'],
  'col.following.quarter': ['Trimestri successivi', 'Following quarters'],
  'col.offset.day': ['Giorno {n}', 'Day {n}'],
  'col.offset.week': ['Settimana {n}', 'Week {n}'],
  'col.offset.month': ['Mese {n}', 'Month {n}'],
  'col.offset.quarter': ['Trimestre {n}', 'Quarter {n}'],
  'col.range.day': ['Giorni da {from} a {to}', 'Days {from} to {to}'],
  'col.range.week': ['Settimane da {from} a {to}', 'Weeks {from} to {to}'],
  'col.range.month': ['Mesi da {from} a {to}', 'Months {from} to {to}'],
  'col.range.quarter': ['Trimestri da {from} a {to}', 'Quarters {from} to {to}'],
};

/** English phrases keyed by their Italian text, grouped by the screen that introduced them. */
const EN_PHRASES: Dictionary = {
  // General phrases used by many screens.
  Salva: 'Save',
  Annulla: 'Cancel',
  Crea: 'Create',
  Aggiungi: 'Add',
  Modifica: 'Edit',
  Elimina: 'Delete',
  Aggiorna: 'Refresh',
  Nuovo: 'New',
  Chiudi: 'Close',
  Conferma: 'Confirm',
  'Caricamento…': 'Loading…',
  Nome: 'Name',
  Titolo: 'Title',
  Descrizione: 'Description',
  Note: 'Notes',
  Stato: 'Status',
  Tipo: 'Type',
  Dettaglio: 'Detail',
  Quando: 'When',
  Oggetto: 'Object',
  Operazione: 'Operation',
  Utente: 'User',
  Password: 'Password',
  sistema: 'system',
  'Errore.': 'Error.',
  'Errore inatteso.': 'Unexpected error.',
  Scarica: 'Download',
  'Salva come…': 'Save as…',
  Predefinito: 'Default',
  'Cambia password': 'Change password',

  // Module and audit-operation label tables.
  'Utenti e sistema': 'Users and system',
  'Registro modifiche': 'Audit log',
  Anagrafica: 'Master data',
  Magazzino: 'Warehouse',
  Acquisti: 'Purchasing',
  Vendite: 'Sales',
  Calendario: 'Calendar',
  Sistema: 'System',
  Documenti: 'Documents',
  Stampa: 'Printing',
  Interrogazioni: 'Queries',
  'Export Excel': 'Excel export',
  Creazione: 'Creation',
  Eliminazione: 'Deletion',
  'Cambio stato': 'Status change',
  Accesso: 'Sign-in',
  'Accesso fallito': 'Failed sign-in',
  Uscita: 'Sign-out',
  Permessi: 'Permissions',
  Interrogazione: 'Query',

  // Sign-in view, session restore and authenticator enrolment.
  'Ripristino della sessione…': 'Restoring the session…',
  'Gestionale asset, magazzino, WorkOrder, acquisti e vendite':
    'Assets, warehouse, WorkOrders, purchasing and sales',
  'Il sistema è in manutenzione: possono accedere solo gli amministratori.':
    'The system is under maintenance: only administrators can sign in.',
  Accedi: 'Sign in',
  'Accesso…': 'Signing in…',
  'Impostazioni terminale': 'Terminal settings',
  'Indirizzo del server': 'Server address',
  'Server raggiungibile — versione {v}': 'Server reachable — version {v}',
  'Nome del terminale': 'Terminal name',
  'Compare nel registro modifiche e identifica la stampante predefinita.':
    'Shown in the audit log; identifies the default printer.',
  "Errore inatteso durante l'accesso.": 'Unexpected error while signing in.',
  Esci: 'Sign out',
  Attiva: 'Activate',

  // Navigation frame, its banners and the command palette.
  Generale: 'General',
  Moduli: 'Modules',
  Trasversali: 'Shared',
  'Componi PDF': 'Compose PDF',
  Stampanti: 'Printers',
  'Interrogazione libera': 'Free query',
  'Utenti e permessi': 'Users and permissions',
  Azienda: 'Company',
  Configurazione: 'Configuration',
  'Backup e Privacy': 'Backup and Privacy',
  'Nessuna azienda (superuser)': 'No company (superuser)',
  'amm. operativo': 'operational admin',
  'Notifiche in tempo reale attive': 'Live notifications active',
  'Notifiche in tempo reale non connesse': 'Live notifications not connected',
  'Palette comandi (Ctrl+K)': 'Command palette (Ctrl+K)',
  "Lingua dell'interfaccia": 'Interface language',
  Tema: 'Theme',
  Terminale: 'Terminal',
  'Connessione al server assente: i dati mostrati potrebbero non essere aggiornati e le modifiche non vengono salvate.':
    'No connection to the server: data may be stale and changes are not saved.',
  'Versione API del server ({s}) diversa da quella del client ({c}): aggiornare il client prima di continuare.':
    "Server API version ({s}) differs from the client's ({c}): update the client before continuing.",
  'È disponibile la versione {v} del client': 'Client version {v} is available',
  'Vai a… / Esegui…': 'Go to… / Run…',
  'Nessun comando.': 'No command.',
  '↑↓ per scegliere, Invio per eseguire, Esc per chiudere.':
    '↑↓ to choose, Enter to run, Esc to close.',
  'Vai a': 'Go to',
  Azioni: 'Actions',
  'Tema chiaro': 'Light theme',
  'Tema scuro': 'Dark theme',
  'Questa sezione non è ancora disponibile.': 'This section is not available yet.',
  'Sezione non disponibile': 'Section not available',

  // Account security.
  'Password attuale': 'Current password',
  'Nuova password (min 8)': 'New password (min 8)',
  'Le due password non coincidono.': 'The two passwords do not match.',

  // Registry.
  Asset: 'Assets',
  Codici: 'Codes',
  Risorse: 'Resources',
  'Tipi risorsa': 'Resource types',
  'Centri di costo': 'Cost centres',
  'Unità di misura': 'Units of measure',
  Valute: 'Currencies',

  // Printers screen.
  'Modelli etichetta': 'Label templates',
  Lavori: 'Jobs',

  // Home dashboard.
  'Nessuna azienda associata.': 'No company assigned.',
  'Nessun permesso assegnato: contatta un gestore utenti.':
    'No permissions assigned: contact a user manager.',

  // Business document lists.
  '{n} risultati': '{n} results',
  'Tutti gli stati': 'All statuses',
  'Stati: tutti tranne {x}': 'Statuses: all but {x}',

  // Confirmation and question dialogs, and the work-order flows that use them.
  '— scegli —': '— choose —',
  'Cerca…': 'Search…',
  'Salva layout come…': 'Save layout as…',
  'Nome del layout': 'Layout name',
  'Eliminare la programmazione?': 'Delete the schedule?',
  'I WorkOrder già generati restano.': 'Work orders already generated stay.',
  'Programmazione eliminata.': 'Schedule deleted.',
  'Apri il WorkOrder {n}': 'Open work order {n}',
  'Nelle colonne {shown} dei {total} WorkOrder trovati: {n} non rientrano in nessuna colonna (senza data o fuori dai periodi). Aggiungi una colonna (es. "Senza data" o "Tutti") per vederli.':
    'In the columns: {shown} of the {total} work orders found; {n} fit no column (undated or outside the periods). Add a column (e.g. "No date" or "All") to see them.',
};

function column(index: 0 | 1): Dictionary {
  return Object.fromEntries(Object.entries(CODED).map(([key, pair]) => [key, pair[index]]));
}

export const IT: Dictionary = column(0);
export const EN: Dictionary = { ...column(1), ...EN_PHRASES };
