import { useLayoutEffect, useRef, useState } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { AssetNode } from './api';
import { indent, ROW_HEIGHT, rowWindow } from './tree';

interface AssetTreeProps {
  rows: readonly AssetNode[];
  flat: boolean;
  collapsed: ReadonlySet<number>;
  selectedId: number | null;
  onPick: (node: AssetNode) => void;
}

/**
 * The tree's rows. A plant can hold tens of thousands of assets, so only the rows in view (and a
 * margin) are drawn, inside a spacer as tall as the whole list.
 */
export function AssetTree({ rows, flat, collapsed, selectedId, onPick }: AssetTreeProps) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  if (rows.length === 0) return <p className="text-muted asset-tree__empty">Nessun asset.</p>;
  const { start, end } = rowWindow(rows.length, view.top, view.height);

  return (
    <div
      ref={box}
      className="asset-tree"
      role="tree"
      aria-label="Albero degli asset"
      onScroll={(e) =>
        setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })
      }
    >
      <div style={{ height: rows.length * ROW_HEIGHT, position: 'relative' }}>
        {rows.slice(start, end).map((node, i) => {
          const hasChildren = node.children_count > 0;
          const open = !collapsed.has(node.asset.id);
          return (
            <div
              key={node.asset.id}
              role="treeitem"
              aria-selected={node.asset.id === selectedId}
              aria-expanded={!flat && hasChildren ? open : undefined}
              aria-level={flat ? undefined : node.depth + 1}
              className={
                node.asset.id === selectedId ? 'asset-tree__row is-selected' : 'asset-tree__row'
              }
              style={{
                top: (start + i) * ROW_HEIGHT,
                height: ROW_HEIGHT,
                paddingLeft: flat ? 8 : indent(node.depth),
              }}
              onClick={() => onPick(node)}
            >
              <span className="asset-tree__chevron" aria-hidden="true">
                {!flat &&
                  hasChildren &&
                  (open ? <ChevronDown size={14} /> : <ChevronRight size={14} />)}
              </span>
              <span className="mono">{flat ? node.full_code : node.code_text}</span>
              <span className="text-muted asset-tree__desc">{node.code_description}</span>
              <span className="badge badge--grey" title={node.full_code}>
                {node.level_label || node.asset.type}
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}
