// The printing screen's server calls: paths and shapes in one place.
import { apiRequest } from '../core/api';
import { fetchAll } from '../core/records/paging';

export type Pair = readonly [string, string];

export interface PrintingChoices {
  backends: readonly Pair[];
  modes: readonly Pair[];
  field_types: readonly Pair[];
  /** [source kind, the value names a template of that kind may print]. */
  sources: ReadonlyArray<readonly [string, readonly string[]]>;
}

export interface TemplateSummary {
  id: number;
  nome: string;
  source_kind: string;
}

export interface TemplateField {
  id: number;
  ordine: number;
  field_type: string;
  source: string;
  text_template: string;
  x: number;
  y: number;
  width: number;
  height: number;
  max_length: number;
  bold: boolean;
  italic: boolean;
  visible: boolean;
}

export type NewTemplateField = Omit<TemplateField, 'id' | 'italic' | 'visible'>;

export interface TemplateDetail {
  template: TemplateSummary;
  fields: TemplateField[];
  preview_zpl: string;
}

export interface PrintJobRow {
  id: number;
  created_at: string;
  kind: string;
  title: string;
  printer_name: string;
  copies: number;
  status: string;
  message: string;
  username: string;
  terminal_id: string;
}

export const printingApi = {
  choices: () => apiRequest<PrintingChoices>('GET', '/printing/choices'),
  // Every template: the editor and the printer form list them all.
  templates: () => fetchAll<TemplateSummary>('/printing/templates', {}),
  template: (id: number) => apiRequest<TemplateDetail>('GET', `/printing/templates/${id}`),
  createTemplate: (nome: string, sourceKind: string) =>
    apiRequest<TemplateDetail>('POST', '/printing/templates', { nome, source_kind: sourceKind }),
  deleteTemplate: (id: number) => apiRequest('DELETE', `/printing/templates/${id}`),
  addField: (id: number, field: NewTemplateField) =>
    apiRequest('POST', `/printing/templates/${id}/fields`, field),
  deleteField: (id: number, fieldId: number) =>
    apiRequest('DELETE', `/printing/templates/${id}/fields/${fieldId}`),
};
