import { confirmDialog } from '../core/ask';
import { useState, type ReactNode } from 'react';
import { runner, useAction } from '../core/action';
import { errorText } from '../core/api';
import { DataTable, type Column } from '../core/DataTable';
import { DocumentsPanel } from '../core/documents/DocumentsPanel';
import { formatDateTime } from '../core/format';
import { HistoryPanel } from '../core/history/HistoryPanel';
import { useLoad } from '../core/load';
import type { DetailPart } from '../core/module';
import { MessageLine } from '../core/MessageLine';
import { recordPdf } from '../core/printing/pdf';
import { LabelButton, PdfButton, PrintButton } from '../core/printing/PrintButtons';
import { userCan, useSession } from '../core/session';
import { registryApi, type AssetNode, type AssetRelated } from './api';
import { CostsTab, PurchasesTab, SparesTab, WorkOrdersTab } from './AssetRelated';
import { WorkZonePanel } from './WorkZonePanel';

const ZONE_TYPES = ['LOC', 'PRO', 'ARE', 'LIN'];

interface AssetDetailProps {
  assetId: number;
  /** Moves when the asset changed here, to load it again. */
  round: number;
  onChild: (parent: AssetNode) => void;
  onEdit: (node: AssetNode) => void;
  onDeleted: () => void;
  onOpen: (node: AssetNode) => void;
  /** What other modules add to the detail: tabs of their own or parts under one of its tabs. */
  parts: readonly DetailPart[];
}

export function deleteQuestion(node: AssetNode): string {
  return node.asset.parent_id !== null
    ? `Eliminare l'asset ${node.full_code}, il codice e il centro di costo ${node.cost_centre_code} (se nessun altro asset lo usa)?`
    : `Eliminare l'asset ${node.full_code} e il suo codice?`;
}

const CHILD_COLUMNS = (onOpen: (n: AssetNode) => void): readonly Column<AssetNode>[] => [
  {
    key: 'code',
    label: 'Codice',
    cell: (n) => (
      <button type="button" className="link mono" onClick={() => onOpen(n)}>
        {n.code_text}
      </button>
    ),
  },
  { key: 'desc', label: 'Descrizione', cell: (n) => n.code_description },
  { key: 'cc', label: 'Centro di costo', cell: (n) => n.cost_centre_code },
  { key: 'children', label: 'Figli', numeric: true, cell: (n) => n.children_count },
];

function Facts({ node }: { node: AssetNode }) {
  const facts: Array<[string, ReactNode]> = [
    ['Codice', <span className="mono">{node.code_text}</span>],
    ['Functional location', `${node.full_code} · ${node.level_label}`],
    ['Centro di costo', node.cost_centre_code],
    ['CC derivato', node.derived_cost_centre_code],
    ['Livello', node.depth],
    ['Versione', `${node.asset.version} · aggiornato ${formatDateTime(node.asset.updated_at)}`],
  ];
  return (
    <dl className="facts">
      {facts.map(([label, value]) => (
        <div key={label} className="facts__item">
          <dt className="field__label">{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

/** One asset: where it stands, its data and what other modules record about it. */
export function AssetDetail({
  assetId,
  round,
  onChild,
  onEdit,
  onDeleted,
  onOpen,
  parts,
}: AssetDetailProps) {
  const user = useSession((s) => s.user);
  const [tab, setTab] = useState('data');
  const key = `asset/assets/${assetId}#${round}`;
  const loaded = useLoad(key, () => registryApi.detail(assetId));
  const action = useAction(loaded.open);
  const { message, show: setMessage } = action;
  // What other modules know is a bonus: without it the detail still stands.
  const relatedLoad = useLoad(key, () =>
    registryApi.related(assetId).then(
      (reply): AssetRelated => reply ?? {},
      (): AssetRelated => ({}),
    ),
  );
  const detail = loaded.data ?? null;
  const related = relatedLoad.data ?? null;
  const failure = loaded.error === undefined ? '' : errorText(loaded.error);

  if (!detail) return <p className="text-muted">{failure || 'Caricamento…'}</p>;
  const { node, ancestors, children } = detail;

  const remove = async () => {
    const ok = await confirmDialog({
      title: deleteQuestion(node),
      confirmLabel: 'Elimina',
      danger: true,
    });
    if (!ok) return;
    // A refusal stays on this asset; a conflict shows it as it is now.
    await runner(action, () => void loaded.reload(), { reloadOnSuccess: false })(
      () => registryApi.deleteAsset(node.asset.id),
      undefined,
      onDeleted,
    );
  };

  const allowed = parts.filter((part) => !part.permission || userCan(user, part.permission));
  const ownParts = allowed.filter((part) => part.under === undefined);
  const count = (list: readonly unknown[] | undefined) => (related ? (list?.length ?? 0) : '…');
  const tabs: Array<{ id: string; label: string; view: () => ReactNode } | false> = [
    { id: 'data', label: 'Dati', view: () => <Facts node={node} /> },
    {
      id: 'children',
      label: `Figli (${children.length})`,
      view: () => (
        <DataTable
          columns={CHILD_COLUMNS(onOpen)}
          rows={children}
          rowKey={(n) => n.asset.id}
          empty="Nessun figlio."
        />
      ),
    },
    ZONE_TYPES.includes(node.asset.type) && {
      id: 'zone',
      label: 'Posizione',
      view: () => (
        <div className="stack">
          <p className="field__hint">
            Coordinate e raggio della zona di lavoro: le Presenze le usano per riconoscere dove si
            timbra e se si è vicini. Le Aree e le Linee senza posizione propria usano quella del
            livello superiore più vicino.
          </p>
          <WorkZonePanel assetId={node.asset.id} type={node.asset.type} />
        </div>
      ),
    },
    related?.workorders !== undefined && {
      id: 'workorders',
      label: `WorkOrder (${count(related.workorders)})`,
      view: () => <WorkOrdersTab rows={related.workorders ?? []} />,
    },
    // Tabs of other modules (the meters) follow the work orders.
    ...ownParts.map((part) => ({
      id: part.id,
      label: part.label,
      view: () => <part.view recordId={node.asset.id} />,
    })),
    related?.compatibilities !== undefined && {
      id: 'spares',
      label: `Ricambi (${count(related.compatibilities)})`,
      view: () => <SparesTab rows={related.compatibilities ?? []} />,
    },
    related?.purchase_lines !== undefined && {
      id: 'purchases',
      label: `Acquisti (${count(related.purchase_lines)})`,
      view: () => <PurchasesTab rows={related.purchase_lines ?? []} />,
    },
    related?.costs !== undefined && {
      id: 'costs',
      label: 'Costi',
      view: () => <CostsTab costs={related.costs!} />,
    },
    {
      id: 'documents',
      label: 'Documenti',
      view: () => <DocumentsPanel entityType="asset" entityId={node.asset.id} />,
    },
    {
      id: 'history',
      label: 'Storia',
      view: () => <HistoryPanel app="asset" model="Asset" id={node.asset.id} />,
    },
  ];
  const shown = tabs.filter((t) => t !== false);
  const current = shown.find((t) => t.id === tab) ?? shown[0]!;
  const below = allowed.filter((part) => part.under === current.id);

  return (
    <article className="card stack" aria-label={node.full_code}>
      <div className="text-muted">
        {ancestors.length ? ancestors.map((a) => a.code_text).join(' › ') : 'Primo livello'}
      </div>
      <div className="asset-head">
        <div>
          <h2 className="asset-head__code mono">{node.full_code}</h2>
          <div className="row">
            <span>{node.code_description}</span>
            <span className="text-muted"> · </span>
            <span className="badge badge--light-blue">
              {node.asset.type} {node.type_label}
            </span>
            <span className="badge badge--grey">{node.level_label}</span>
          </div>
        </div>
        <div className="row toolbar">
          {userCan(user, 'asset.asset.create') && (
            <button type="button" className="btn" onClick={() => onChild(node)}>
              Figlio
            </button>
          )}
          {userCan(user, 'asset.asset.update') && (
            <button type="button" className="btn" onClick={() => onEdit(node)}>
              Modifica
            </button>
          )}
          {userCan(user, 'asset.asset.delete') && (
            <button type="button" className="btn btn--danger" onClick={() => void remove()}>
              Elimina
            </button>
          )}
          <PdfButton
            kind="asset"
            id={node.asset.id}
            fileName={`${node.full_code}.pdf`}
            onMessage={setMessage}
          />
          <PrintButton
            fetchPdf={() => recordPdf('asset', node.asset.id)}
            title={node.full_code}
            sourceApp="asset"
            sourceRef={node.code_text}
            onMessage={setMessage}
          />
          <LabelButton
            sourceKind="asset"
            sourceId={node.asset.id}
            code={node.code_text}
            title={node.code_text}
            onMessage={setMessage}
          />
        </div>
      </div>
      <MessageLine message={message} />
      <div className="tabs" role="tablist">
        {shown.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            className="tabs__tab"
            aria-selected={t === current}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={current.label}>
        {current.view()}
        {below.map((part) => (
          <part.view key={part.id} recordId={node.asset.id} />
        ))}
      </div>
    </article>
  );
}
