// Test helper: a small plant, depth-first as the server lists it.
import type { AssetNode } from './node';

const LEVEL: Record<string, string> = {
  LOC: 'Location',
  PRO: 'Processo',
  ARE: 'Area',
  LIN: 'Linea',
  EQP: 'Equipment',
  VEI: '',
};

export function assetNode(
  id: number,
  type: string,
  code: string,
  full: string,
  depth: number,
  parent: number | null,
  children = 0,
  description = `Descrizione ${code}`,
): AssetNode {
  return {
    asset: {
      id,
      type,
      code_id: 100 + id,
      parent_id: parent,
      cost_centre_parent_id: null,
      version: 3,
      updated_at: '2026-03-01T10:00:00Z',
    },
    full_code: full,
    code_text: code,
    code_description: description,
    type_label: LEVEL[type] || 'Veicolo',
    level_label: LEVEL[type] ?? '',
    cost_centre_code: `CC#${code.split('#')[1]}`,
    derived_cost_centre_code: '',
    depth,
    children_count: children,
  };
}

export const PLANT: AssetNode[] = [
  assetNode(1, 'LOC', 'LO#STB001', 'FL#STB001', 0, null, 2, 'Stabilimento'),
  assetNode(2, 'PRO', 'PR#V101', 'FL#STB001.V101', 1, 1, 1, 'Verniciatura'),
  assetNode(3, 'ARE', 'AR#P101', 'FL#STB001.V101.P101', 2, 2, 1, 'Pretrattamento'),
  assetNode(4, 'LIN', 'LI#L002', 'FL#STB001.V101.P101.L002', 3, 3, 1, 'Tunnel'),
  assetNode(5, 'EQP', 'EQ#XCV010101', 'FL#STB001.V101.P101.L002.XCV010101', 4, 4, 0, 'Pompa'),
  assetNode(6, 'PRO', 'PR#M101', 'FL#STB001.M101', 1, 1, 0, 'Meccanica'),
  assetNode(7, 'LOC', 'LO#PDV001', 'FL#PDV001', 0, null, 0, 'Padova'),
  assetNode(8, 'VEI', 'VE#0001', 'VE#0001', 0, null, 0, 'Furgone'),
];
