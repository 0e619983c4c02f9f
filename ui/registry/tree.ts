// The asset tree as rows on screen: collapsed branches folded away, or a flat list of matches.
import { nodeSearcher, type AssetNode } from '../core/asset/node';

/**
 * The nodes left visible when some are collapsed: a collapsed node hides every deeper node after
 * it, up to the next one of its own depth or less. Nodes come depth-first, parents first.
 */
export function visibleNodes(
  nodes: readonly AssetNode[],
  collapsed: ReadonlySet<number>,
): AssetNode[] {
  if (collapsed.size === 0) return [...nodes];
  const out: AssetNode[] = [];
  let hideDeeperThan = Infinity;
  for (const node of nodes) {
    if (node.depth > hideDeeperThan) continue;
    hideDeeperThan = collapsed.has(node.asset.id) ? node.depth : Infinity;
    out.push(node);
  }
  return out;
}

export interface TreeRows {
  rows: AssetNode[];
  /** Search results are flat: no indent, the full code in place of the code. */
  flat: boolean;
}

/** The rows for a query: matches only when searching, else the tree with its collapsed branches. */
export function treeRows(
  search: ReturnType<typeof nodeSearcher>,
  nodes: readonly AssetNode[],
  query: string,
  collapsed: ReadonlySet<number>,
): TreeRows {
  if (query.trim() === '') return { rows: visibleNodes(nodes, collapsed), flat: false };
  return { rows: search(query), flat: true };
}

/** Left indent of a tree row, in pixels. */
export function indent(depth: number): number {
  return 8 + 16 * depth;
}

export const ROW_HEIGHT = 30;
/** Rows drawn beyond the visible ones, so that a quick scroll does not show blanks. */
export const OVERSCAN = 20;
/** Rows drawn before the pane has been measured (and in layouts that never measure). */
export const UNMEASURED_ROWS = 60;

/** The slice of rows to draw for a scroll position: only what shows, plus some margin. */
export function rowWindow(
  count: number,
  scrollTop: number,
  viewHeight: number,
): { start: number; end: number } {
  if (viewHeight <= 0) return { start: 0, end: Math.min(count, UNMEASURED_ROWS) };
  const first = Math.floor(scrollTop / ROW_HEIGHT);
  const start = Math.max(0, first - OVERSCAN);
  const end = Math.min(count, first + Math.ceil(viewHeight / ROW_HEIGHT) + OVERSCAN);
  return { start, end };
}
