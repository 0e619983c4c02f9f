// The calls every kind of business document answers the same way, under its own collection.
import { apiRequest } from '../api';
import type { DocumentKind, DocumentLine } from './kind';

export type Body = Record<string, unknown>;

/** A header as the server sends it: the shared members typed, the kind's own ones by name. */
export interface DocumentHeader {
  id: number;
  version: number;
  status: string;
  deleted?: boolean;
  title?: string | null;
  [member: string]: unknown;
}

/** The detail reply, with the header taken out of the kind's member. */
export interface DocumentDetail<H extends DocumentHeader = DocumentHeader> {
  header: H;
  lines: DocumentLine[];
  allowed_statuses: string[];
  editable: boolean;
  /** Everything the reply carried, for the kind's own members (revisions, invoices…). */
  reply: Record<string, unknown>;
}

export function detailOf<H extends DocumentHeader>(
  kind: DocumentKind,
  reply: Record<string, unknown>,
): DocumentDetail<H> {
  return {
    header: reply[kind.member] as H,
    lines: (reply.lines as DocumentLine[] | undefined) ?? [],
    allowed_statuses: (reply.allowed_statuses as string[] | undefined) ?? [],
    editable: reply.editable === true,
    reply,
  };
}

export function documentApi<H extends DocumentHeader = DocumentHeader>(kind: DocumentKind) {
  const one = (id: number) => `${kind.collection}/${id}`;
  const detail = async (method: 'GET' | 'POST' | 'PUT', path: string, body?: Body) =>
    detailOf<H>(kind, await apiRequest<Record<string, unknown>>(method, path, body));
  return {
    detail: (id: number) => detail('GET', one(id)),
    create: (body: Body) => detail('POST', kind.collection, body),
    update: (id: number, body: Body) => detail('PUT', one(id), body),
    status: (id: number, code: string, body: Body = {}) =>
      apiRequest('POST', `${one(id)}/status/${code}`, body),
    addLine: (id: number, body: Body) => apiRequest('POST', `${one(id)}/lines`, body),
    updateLine: (id: number, line: DocumentLine, body: Body) =>
      apiRequest('PUT', `${one(id)}/lines/${line.id}`, { ...body, version: line.version }),
    removeLine: (id: number, line: DocumentLine) =>
      apiRequest<void>('DELETE', `${one(id)}/lines/${line.id}`),
    refreshParty: (id: number) => apiRequest('POST', `${one(id)}/refresh-${kind.party}`, {}),
    remove: (id: number, body?: Body) => apiRequest<void>('DELETE', one(id), body),
  };
}

export type DocumentApi = ReturnType<typeof documentApi>;
