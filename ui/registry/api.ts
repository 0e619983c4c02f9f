// The registry's server calls: paths and shapes in one place.
import type { ModuleDescriptor } from '../core/module';
import { apiRequest, queryString } from '../core/api';
import { fetchAll } from '../core/records/paging';
import type { AssetNode } from '../core/asset/node';

export type { AssetNode } from '../core/asset/node';

/** [code, label, prefix]: an asset type ("LOC") or a resource type ("RTYPE001"). */
export type TypeEntry = readonly [string, string, string];

export interface RegistryTypes {
  asset_types: readonly TypeEntry[];
  resource_types: readonly TypeEntry[];
}

export const NO_TYPES: RegistryTypes = { asset_types: [], resource_types: [] };

/** What every tab of the registry screen gets from it: the asset and resource types, loaded once. */
export interface TabProps {
  types: RegistryTypes;
  /** The installed modules: what they add to the asset detail. */
  modules: readonly ModuleDescriptor[];
}

export interface AssetDetail {
  node: AssetNode;
  ancestors: AssetNode[];
  children: AssetNode[];
}

export interface RelatedWorkOrder {
  id: number;
  number: string;
  title: string;
  workorder_type: string;
  maintenance_type: string | null;
  status: string;
  request_date: string | null;
  total_components_cost: number | string;
  total_services_cost: number | string;
}

export interface Compatibility {
  id: number;
  item_internal_code: string;
  item_name: string;
  quantity_installed: number | string;
  criticality: string;
  notes: string;
}

export interface PurchaseLine {
  order_number: string;
  order_date: string | null;
  supplier_name: string;
  status: string;
  description: string;
  quantity: number | string;
  quantity_received: number | string;
  unit_price: number | string;
  line_total: number | string;
}

export interface AssetCosts {
  components: number | string;
  services: number | string;
  total: number | string;
  /** Received purchase lines for the asset: absent until the purchasing module keeps them. */
  purchases?: number | string;
  total_cost_of_ownership: number | string;
  by_year: Array<{
    year: number;
    workorders: number;
    components: number | string;
    services: number | string;
    downtime: number | string;
  }>;
}

/** Each member is there only when the user may see it. */
export interface AssetRelated {
  workorders?: RelatedWorkOrder[];
  compatibilities?: Compatibility[];
  purchase_lines?: PurchaseLine[];
  costs?: AssetCosts;
}

/** An existing code (free, or the record's own), or a new one to create with the record. */
export type CodeChoice = { id: number } | { code_id: string; description: string };

export interface AssetBody {
  code: CodeChoice;
  type: string;
  cost_centre_parent_id: number | null;
  parent_id: number | null;
}

export interface WorkZone {
  latitude: number | null;
  longitude: number | null;
  radius_m: number;
  address: string;
  nfc_tag: string;
}

export interface Code {
  id: number;
  code_id: string;
  description: string;
  asset_type: string | null;
  used_by: 'asset' | 'resource' | null;
  version?: number;
}

export interface CostCentre {
  id: number;
  code: string;
  description: string;
  active: boolean;
  version?: number;
}

export interface ResourceType {
  id: number;
  type_id: string;
  description: string;
  is_system: boolean;
  version?: number;
}

/** The editable members of a resource, all plain text. */
export const RESOURCE_TEXT_FIELDS = [
  'name',
  'lastname',
  'street',
  'street_number',
  'zip_code',
  'city',
  'province',
  'region',
  'country',
  'cf_piva',
  'iban',
  'email',
  'pec',
  'phone',
  'mobile',
  'codice_destinatario',
] as const;

export type ResourceTextField = (typeof RESOURCE_TEXT_FIELDS)[number];

export type Resource = Record<ResourceTextField, string> & {
  id: number;
  version: number;
  code_id: number;
  code_text: string;
  type_id: number;
  type_text: string;
  type_description: string;
  address: string;
};

export type ResourceBody = Record<ResourceTextField, string> & {
  code: CodeChoice;
  type_id: number;
};

export const registryApi = {
  types: () => apiRequest<RegistryTypes>('GET', '/asset/types'),
  tree: () => apiRequest<AssetNode[]>('GET', '/asset/assets'),
  detail: (id: number) => apiRequest<AssetDetail>('GET', `/asset/assets/${id}`),
  related: (id: number) => apiRequest<AssetRelated>('GET', `/asset/assets/${id}/related`),
  createAsset: (body: AssetBody) => apiRequest<{ node: AssetNode }>('POST', '/asset/assets', body),
  updateAsset: (id: number, version: number, body: AssetBody) =>
    apiRequest<{ node: AssetNode }>('PUT', `/asset/assets/${id}`, { ...body, version }),
  deleteAsset: (id: number) => apiRequest<void>('DELETE', `/asset/assets/${id}`),
  workZone: (id: number) => apiRequest<WorkZone>('GET', `/asset/assets/${id}/geo`),
  saveWorkZone: (id: number, zone: WorkZone) =>
    apiRequest<WorkZone>('PUT', `/asset/assets/${id}/geo`, zone),
  nextCode: (prefix: string, stem: string) =>
    apiRequest<{ code_id: string }>('GET', `/asset/codes/next${queryString({ prefix, stem })}`),
  resourceTypes: () => fetchAll<ResourceType>('/asset/resource-types', {}),
  createResource: (body: ResourceBody) => apiRequest<Resource>('POST', '/asset/resources', body),
  updateResource: (id: number, version: number, body: ResourceBody) =>
    apiRequest<Resource>('PUT', `/asset/resources/${id}`, { ...body, version }),
  deleteResource: (id: number) => apiRequest<void>('DELETE', `/asset/resources/${id}`),
};
