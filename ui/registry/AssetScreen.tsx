import { useCallback, useEffect, useMemo, useState } from 'react';
import { FileSpreadsheet, Plus, RefreshCw, X } from 'lucide-react';
import { errorText } from '../core/api';
import { nodeSearcher } from '../core/asset/node';
import { ImportButton } from '../core/files/ImportDialog';
import { exportXlsx, type Sheet } from '../core/files/transfer';
import { useTick } from '../core/live';
import { MessageLine, type Message } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { userCan, useSession } from '../core/session';
import { registryApi, type AssetNode, type TabProps } from './api';
import { AssetDetail } from './AssetDetail';
import { AssetForm, type AssetFormMode } from './AssetForm';
import { AssetTree } from './AssetTree';
import { treeRows } from './tree';
import { useLatestLoads } from '../core/latest';

export function assetSheet(nodes: readonly AssetNode[]): Sheet {
  return {
    name: 'Asset',
    headers: ['Percorso', 'Codice', 'Descrizione', 'Tipo', 'Centro di costo', 'Livello'],
    rows: nodes.map((n) => [
      n.full_code,
      n.code_text,
      n.code_description,
      n.asset.type,
      n.cost_centre_code,
      n.depth,
    ]),
  };
}

/** The plant: the asset tree on the left, the chosen asset (or a form) on the right. */
export function AssetScreen({ types }: TabProps) {
  const user = useSession((s) => s.user);
  const canCreate = userCan(user, 'asset.asset.create');
  const [nodes, setNodes] = useState<AssetNode[]>([]);
  const [query, setQuery] = useState('');
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [form, setForm] = useState<AssetFormMode | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  // Bumped to make the detail load again after a change made here.
  const [detailRound, setDetailRound] = useState(0);
  const tick = useTick('asset/assets');
  const loads = useLatestLoads();

  const load = useCallback(() => {
    const latest = loads.begin();
    registryApi.tree().then(
      (list) => {
        if (latest()) setNodes(Array.isArray(list) ? list : []);
      },
      (failure: unknown) => {
        if (latest()) setMessage({ ok: false, text: errorText(failure) });
      },
    );
  }, [loads]);

  useEffect(() => load(), [load, tick]);

  const search = useMemo(() => nodeSearcher(nodes), [nodes]);
  const { rows, flat } = useMemo(
    () => treeRows(search, nodes, query, collapsed),
    [search, nodes, query, collapsed],
  );

  const pick = (node: AssetNode) => {
    setSelectedId(node.asset.id);
    setForm(null);
    if (flat || node.children_count === 0) return;
    setCollapsed((c) => {
      const next = new Set(c);
      if (!next.delete(node.asset.id)) next.add(node.asset.id);
      return next;
    });
  };

  const saved = (node: AssetNode) => {
    const created = form?.kind === 'new';
    setForm(null);
    setSelectedId(node.asset.id);
    setDetailRound((r) => r + 1);
    setMessage(created ? { ok: true, text: `Asset ${node.full_code} creato.` } : null);
    load();
  };

  const exportTree = () =>
    exportXlsx('asset', [assetSheet(nodes)]).catch(
      (failure: unknown) => loads.open() && setMessage({ ok: false, text: errorText(failure) }),
    );

  return (
    <div className="split">
      <aside className="split__pane asset-pane">
        <div className="row">
          <div className="search-box">
            <input
              className="input"
              aria-label="Cerca"
              placeholder="Cerca functional location, codice, descrizione, tipo…"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            {query && (
              <button
                type="button"
                className="btn btn--icon search-box__clear"
                title="Pulisci"
                aria-label="Pulisci"
                onClick={() => setQuery('')}
              >
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </div>
          <button type="button" className="btn btn--icon" title="Aggiorna" onClick={load}>
            <RefreshCw size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="row">
          <button type="button" className="btn" onClick={() => void exportTree()}>
            <FileSpreadsheet size={16} aria-hidden="true" />
            XLSX
          </button>
          {canCreate && <ImportButton kind="assets" label="asset" onImported={load} />}
          {canCreate && (
            <button
              type="button"
              className="btn btn--primary"
              title="Nuovo asset"
              onClick={() => setForm({ kind: 'new', parent: null })}
            >
              <Plus size={16} aria-hidden="true" />
            </button>
          )}
        </div>
        <AssetTree
          rows={rows}
          flat={flat}
          collapsed={collapsed}
          selectedId={selectedId}
          onPick={pick}
        />
      </aside>
      <PaneHandle paneId="asset-tree" />
      <section className="split__detail stack">
        <MessageLine message={message} />
        {form ? (
          <AssetForm
            key={
              form.kind === 'edit'
                ? `edit-${form.edited.asset.id}`
                : `new-${form.parent?.asset.id ?? ''}`
            }
            mode={form}
            types={types}
            nodes={nodes}
            onSaved={saved}
            onConflict={(text) => {
              setForm(null);
              setMessage({ ok: false, text });
              setDetailRound((r) => r + 1);
              load();
            }}
            onCancel={() => setForm(null)}
          />
        ) : selectedId !== null ? (
          <AssetDetail
            key={selectedId}
            assetId={selectedId}
            round={detailRound}
            onChild={(parent) => setForm({ kind: 'new', parent })}
            onEdit={(edited) => setForm({ kind: 'edit', edited })}
            onDeleted={() => {
              setSelectedId(null);
              load();
            }}
            onOpen={(node) => setSelectedId(node.asset.id)}
          />
        ) : (
          <p className="text-muted">Seleziona un asset dall&apos;albero o creane uno nuovo.</p>
        )}
      </section>
    </div>
  );
}
