import { useLoad } from '../core/load';
import { workorderApi } from './api';

/** The suppliers (resources of the supplier type), loaded once per screen that asks. */
export function useSuppliers() {
  return useLoad('asset/resources?type_id=RTYPE004', workorderApi.suppliers).data ?? [];
}
