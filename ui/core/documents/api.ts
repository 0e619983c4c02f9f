// The document archive's calls: categories, linkable records, documents and their files.
import { apiRequest, queryString } from '../api';
import { downloadFile, uploadFile } from '../files/transfer';

export interface DocumentRecord {
  id: number;
  titolo: string;
  tags: string;
  file_name: string;
  file_size: number;
  categoria_codice: string;
  numero_documento: string;
  data_documento: string;
  data_scadenza: string | null;
  days_to_expiry: number | null;
  uploaded_by_name: string;
  created_at: string;
  cartella: string | null;
  entity_type?: string | null;
  entity_id?: number | null;
}

export interface DocumentCategory {
  id: number;
  codice: string;
  nome: string;
  descrizione: string;
  is_active: boolean;
}

export interface DocumentEntities {
  entities: Array<[string, string]>;
  extensions: string[];
}

/** What the archive is filtered by; empty members are left out of the query. */
export interface DocumentFilter {
  q?: string;
  categoria_id?: string;
  expiring_within_days?: string;
  entity_type?: string;
}

export interface UploadMetadata {
  titolo: string;
  categoria_id: string;
  numero_documento: string;
  data_documento: string;
  data_scadenza: string;
  tags: string;
  entity_type: string;
  entity_id: string;
}

/** The list's query for a record's documents or the archive with its filter. */
export function listParams(
  entity: { type: string; id: number } | null,
  filter: DocumentFilter = {},
) {
  return {
    entity_type: filter.entity_type || entity?.type,
    entity_id: entity?.id,
    q: filter.q,
    categoria_id: filter.categoria_id,
    expiring_within_days: filter.expiring_within_days,
  };
}

export const DOCUMENTS_PATH = '/documenti/documenti';

export const documentsApi = {
  categories: () => apiRequest<DocumentCategory[]>('GET', '/documenti/categorie'),
  entities: () => apiRequest<DocumentEntities>('GET', '/documenti/entities'),
  // The description is part of the record but this form never fills it.
  upload: (meta: UploadMetadata, file: File) =>
    uploadFile<DocumentRecord>('/documenti/documenti', { ...meta, descrizione: '' }, file),
  download: (doc: DocumentRecord) =>
    downloadFile(`/documenti/documenti/${doc.id}/download`, doc.file_name),
  remove: (id: number, purgeFile: boolean) =>
    apiRequest<unknown>(
      'DELETE',
      `/documenti/documenti/${id}${queryString({ purge_file: purgeFile || undefined })}`,
    ),
};
