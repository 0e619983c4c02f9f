import { useMemo, useState } from 'react';
import { errorText } from '../core/api';
import { nodeSearcher } from '../core/asset/node';
import { exportXlsx, type Sheet } from '../core/files/transfer';
import { useTick } from '../core/live';
import { detailParts } from '../core/module';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { RecordToolbar } from '../core/records/RecordToolbar';
import { useRecordEditor } from '../core/records/useRecordEditor';
import { userCan, useSession } from '../core/session';
import { registryApi, type AssetNode, type TabProps } from './api';
import { AssetDetail } from './AssetDetail';
import { AssetForm, type AssetFormMode } from './AssetForm';
import { AssetTree } from './AssetTree';
import { treeRows } from './tree';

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
export function AssetScreen({ types, modules }: TabProps) {
  const t = useTranslate();
  const parts = useMemo(() => detailParts(modules, 'asset'), [modules]);
  const user = useSession((s) => s.user);
  const canCreate = userCan(user, 'asset.asset.create');
  const [query, setQuery] = useState('');
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  // Bumped to make the detail load again after a change made here.
  const [detailRound, setDetailRound] = useState(0);
  // The whole tree comes in one reply (the server bounds it); every change to it reloads it.
  const tick = useTick('asset/assets');
  const tree = useLoad(`asset/assets#${tick}`, registryApi.tree);
  const nodes = useMemo(() => (Array.isArray(tree.data) ? tree.data : []), [tree.data]);
  const say = (next: Message | null) => tree.open() && setMessage(next);
  const editor = useRecordEditor<AssetFormMode>(
    async (mode) =>
      mode.kind === 'edit'
        ? { kind: 'edit', edited: (await registryApi.detail(mode.edited.asset.id)).node }
        : null,
    (text) => {
      say({ ok: false, text });
      setSelectedId(null);
      void tree.reload();
    },
  );
  const form = editor.editing?.row ?? null;

  const search = useMemo(() => nodeSearcher(nodes), [nodes]);
  const { rows, flat } = useMemo(
    () => treeRows(search, nodes, query, collapsed),
    [search, nodes, query, collapsed],
  );

  const pick = (node: AssetNode) => {
    setSelectedId(node.asset.id);
    editor.close();
    if (flat || node.children_count === 0) return;
    setCollapsed((c) => {
      const next = new Set(c);
      if (!next.delete(node.asset.id)) next.add(node.asset.id);
      return next;
    });
  };

  const saved = (node: AssetNode) => {
    const created = form?.kind === 'new';
    editor.close();
    setSelectedId(node.asset.id);
    setDetailRound((r) => r + 1);
    say(created ? { ok: true, text: `Asset ${node.full_code} creato.` } : null);
    void tree.reload();
  };

  const exportTree = () =>
    exportXlsx('asset', [assetSheet(nodes)]).catch((failure: unknown) =>
      say({ ok: false, text: errorText(failure) }),
    );

  return (
    <div className="split">
      <aside className="split__pane asset-pane">
        <RecordToolbar
          search={{
            value: query,
            onChange: setQuery,
            placeholder: 'Cerca functional location, codice, descrizione, tipo…',
          }}
          onRefresh={() => void tree.reload()}
          onExport={() => void exportTree()}
          importer={
            canCreate
              ? { kind: 'assets', label: 'asset', onImported: () => void tree.reload() }
              : undefined
          }
          onNew={canCreate ? () => editor.open({ kind: 'new', parent: null }) : undefined}
          newTitle="Nuovo asset"
        />
        {tree.error !== undefined && (
          <MessageLine message={{ ok: false, text: errorText(tree.error) }} />
        )}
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
            // Every opening starts afresh, a reopening after a conflict too.
            key={editor.editing!.round}
            mode={form}
            types={types}
            nodes={nodes}
            onSaved={saved}
            onConflict={(text) => {
              setDetailRound((r) => r + 1);
              void tree.reload();
              void editor.conflict(text);
            }}
            onCancel={editor.close}
            notice={editor.editing!.notice}
          />
        ) : selectedId !== null ? (
          <AssetDetail
            key={selectedId}
            assetId={selectedId}
            round={detailRound}
            parts={parts}
            onChild={(parent) => editor.open({ kind: 'new', parent })}
            onEdit={(edited) => editor.open({ kind: 'edit', edited })}
            onDeleted={() => {
              setSelectedId(null);
              void tree.reload();
            }}
            onOpen={(node) => setSelectedId(node.asset.id)}
          />
        ) : (
          <p className="text-muted">{t("Seleziona un asset dall'albero o creane uno nuovo.")}</p>
        )}
      </section>
    </div>
  );
}
