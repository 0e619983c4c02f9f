// The asset tree's node as the server sends it, and the search rule that the tree and the asset
// picker share.

export interface AssetRecord {
  id: number;
  type: string;
  code_id: number;
  parent_id: number | null;
  cost_centre_parent_id: number | null;
  version: number;
  updated_at: string;
}

export interface AssetNode {
  asset: AssetRecord;
  full_code: string;
  code_text: string;
  code_description: string;
  type_label: string;
  level_label: string;
  cost_centre_code: string;
  derived_cost_centre_code: string;
  depth: number;
  children_count: number;
}

/** What a node is found by, lower-cased. */
export function searchText(node: AssetNode): string {
  return [
    node.full_code,
    node.code_text,
    node.code_description,
    node.type_label,
    node.level_label,
    node.derived_cost_centre_code || node.cost_centre_code,
  ]
    .join(' ')
    .toLowerCase();
}

/** The words of a query; none for a blank one, which matches everything. */
export function queryWords(query: string): string[] {
  const trimmed = query.trim().toLowerCase();
  return trimmed === '' ? [] : trimmed.split(/\s+/);
}

export function matchesWords(text: string, words: readonly string[]): boolean {
  return words.every((w) => text.includes(w));
}

/**
 * A search over many nodes: the texts are built once per list, so that typing into the search of a
 * 20,000-node plant stays quick.
 */
export function nodeSearcher(nodes: readonly AssetNode[]) {
  const texts = nodes.map(searchText);
  return (query: string): AssetNode[] => {
    const words = queryWords(query);
    if (words.length === 0) return [...nodes];
    return nodes.filter((_, i) => matchesWords(texts[i]!, words));
  };
}
