import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { AssetNode } from './api';
import { indent, ROW_HEIGHT, rowWindow } from './tree';
import './registry.css';

interface AssetTreeProps {
  rows: readonly AssetNode[];
  flat: boolean;
  collapsed: ReadonlySet<number>;
  selectedId: number | null;
  onPick: (node: AssetNode) => void;
}

/**
 * The tree's rows. A plant can hold tens of thousands of assets, so only the rows in view (and a
 * margin) are drawn, inside a spacer as tall as the whole list. One row at a time is in the tab
 * order (the focused one, else the selected one, else the first); the arrows move along the rows,
 * Right and Left open and close a branch, Enter opens the asset.
 */
export function AssetTree({ rows, flat, collapsed, selectedId, onPick }: AssetTreeProps) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [focusId, setFocusId] = useState<number | null>(null);
  // Set by a key, so that only the keyboard moves the page's focus.
  const moved = useRef(false);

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

  const indexOf = (id: number | null) =>
    id === null ? -1 : rows.findIndex((n) => n.asset.id === id);
  const focusIndex = indexOf(focusId);
  const current = focusIndex >= 0 ? focusIndex : Math.max(indexOf(selectedId), 0);
  const currentId = rows[current]?.asset.id;

  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    box.current?.querySelector<HTMLElement>(`[data-asset-id="${currentId}"]`)?.focus();
  }, [currentId]);

  if (rows.length === 0) return <p className="text-muted asset-tree__empty">Nessun asset.</p>;
  const { start, end } = rowWindow(rows.length, view.top, view.height);
  // The row in the tab order is drawn even when scrolled away, so that Tab always finds the tree.
  const drawn = rows.slice(start, end).map((node, i) => ({ node, index: start + i }));
  if (current < start || current >= end) drawn.push({ node: rows[current]!, index: current });

  const onKey = (e: KeyboardEvent) => {
    const node = rows[current]!;
    const open = !collapsed.has(node.asset.id);
    const go = (index: number) => {
      moved.current = true;
      setFocusId(rows[Math.min(Math.max(index, 0), rows.length - 1)]!.asset.id);
    };
    const page = Math.max(Math.floor(view.height / ROW_HEIGHT) - 1, 1);
    if (e.key === 'ArrowDown') go(current + 1);
    else if (e.key === 'ArrowUp') go(current - 1);
    else if (e.key === 'Home') go(0);
    else if (e.key === 'End') go(rows.length - 1);
    else if (e.key === 'PageDown') go(current + page);
    else if (e.key === 'PageUp') go(current - page);
    else if (e.key === 'Enter' || e.key === ' ') onPick(node);
    else if (e.key === 'ArrowRight' && !flat && node.children_count > 0) {
      if (open) go(current + 1);
      else onPick(node);
    } else if (e.key === 'ArrowLeft' && !flat) {
      if (open && node.children_count > 0) onPick(node);
      else {
        // To the parent: the nearest row above one level up.
        let up = current - 1;
        while (up >= 0 && rows[up]!.depth >= node.depth) up -= 1;
        if (up >= 0) go(up);
      }
    } else return;
    e.preventDefault();
  };

  return (
    <div
      ref={box}
      className="asset-tree"
      role="tree"
      aria-label="Albero degli asset"
      onKeyDown={onKey}
      onScroll={(e) =>
        setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })
      }
    >
      <div style={{ height: rows.length * ROW_HEIGHT, position: 'relative' }}>
        {drawn.map(({ node, index }) => {
          const hasChildren = node.children_count > 0;
          const open = !collapsed.has(node.asset.id);
          return (
            <div
              key={node.asset.id}
              data-asset-id={node.asset.id}
              role="treeitem"
              tabIndex={index === current ? 0 : -1}
              aria-selected={node.asset.id === selectedId}
              aria-expanded={!flat && hasChildren ? open : undefined}
              aria-level={flat ? undefined : node.depth + 1}
              className={
                node.asset.id === selectedId ? 'asset-tree__row is-selected' : 'asset-tree__row'
              }
              style={{
                top: index * ROW_HEIGHT,
                height: ROW_HEIGHT,
                paddingLeft: flat ? 8 : indent(node.depth),
              }}
              onClick={() => {
                setFocusId(node.asset.id);
                onPick(node);
              }}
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
