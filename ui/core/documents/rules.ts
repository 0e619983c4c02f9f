// The documents panel's plain rules: expiry badges, delete questions, upload lines and the
// archive's folder tree.
import type { BadgeColour } from '../badges';
import type { DocumentFilter, DocumentRecord } from './api';

export interface ExpiryBadge {
  text: string;
  colour: BadgeColour;
}

/** Within this many days an expiry is close enough to warn about. */
const EXPIRY_WARNING_DAYS = 30;

export function expiryBadge(days: number | null | undefined): ExpiryBadge | null {
  if (days === null || days === undefined) return null;
  if (days < 0) return { text: `scaduto da ${-days} gg`, colour: 'light-red' };
  if (days === 0) return { text: 'scade oggi', colour: 'amber' };
  return {
    text: `fra ${days} gg`,
    colour: days <= EXPIRY_WARNING_DAYS ? 'amber' : 'green',
  };
}

export function deleteQuestion(doc: DocumentRecord): string {
  return `Eliminare l'allegato "${doc.titolo}"?`;
}

/** What the delete dialog says of the stored file, which may stay in the archive. */
export function purgeNote(doc: DocumentRecord): string {
  return `Il file "${doc.file_name}" può restare nell'archivio, o esserne cancellato: non sarà recuperabile.`;
}

export function uploadLine(fileName: string, failure?: string): string {
  return failure === undefined ? `"${fileName}" caricato.` : `"${fileName}": ${failure}`;
}

export function filterActive(filter: DocumentFilter | undefined): boolean {
  return Object.values(filter ?? {}).some((v) => typeof v === 'string' && v.trim() !== '');
}

/** Where a document sits in the archive; historical ones (no folder yet) by record and category. */
export function folderPath(doc: DocumentRecord): string[] {
  const parts = (doc.cartella ?? '').split('/').filter((p) => p !== '');
  if (parts.length > 0) return parts;
  const owner = doc.entity_type ? `${doc.entity_type} #${doc.entity_id ?? ''}` : 'Generali';
  return ['Storici (da migrare)', owner, doc.categoria_codice].filter((p) => p !== '');
}

export interface Folder {
  name: string;
  /** Slash-joined names from the root: the folder's identity for the open state. */
  path: string;
  depth: number;
  /** Documents in this folder and below it. */
  count: number;
  folders: Folder[];
  documents: DocumentRecord[];
}

const collator = new Intl.Collator('it', { numeric: true });

export function buildTree(docs: readonly DocumentRecord[]): Folder {
  const root: Folder = { name: '', path: '', depth: -1, count: 0, folders: [], documents: [] };
  for (const doc of docs) {
    let at = root;
    at.count += 1;
    for (const name of folderPath(doc)) {
      let next = at.folders.find((f) => f.name === name);
      if (!next) {
        next = {
          name,
          path: at.path === '' ? name : `${at.path}/${name}`,
          depth: at.depth + 1,
          count: 0,
          folders: [],
          documents: [],
        };
        at.folders.push(next);
      }
      next.count += 1;
      at = next;
    }
    at.documents.push(doc);
  }
  const sort = (folder: Folder) => {
    folder.folders.sort((a, b) => collator.compare(a.name, b.name));
    folder.folders.forEach(sort);
  };
  sort(root);
  return root;
}

/**
 * Whether a folder shows open: its default, flipped when the user toggled it. The default is the
 * last "expand all"/"collapse all" choice; before either, every folder while the archive is
 * filtered (what matched should be in sight), else only the first level.
 */
export function folderOpen(
  folder: Folder,
  allOpen: boolean | null,
  filtered: boolean,
  toggled: ReadonlySet<string>,
): boolean {
  const byDefault = allOpen ?? (filtered || folder.depth === 0);
  return byDefault !== toggled.has(folder.path);
}
