import { useMemo, useState } from 'react';
import { runner, useAction } from '../action';
import { apiRequest, errorText } from '../api';
import { confirmDialog } from '../ask';
import { exportXlsx } from '../files/transfer';
import { formatNumber } from '../format';
import { useTranslate } from '../lang';
import { changeKeys, useTick } from '../live';
import type { Message } from '../MessageLine';
import { RecordList } from '../records/RecordList';
import { useDebounced } from '../records/useDebounced';
import { usePagedList } from '../records/usePagedList';
import { useRecordEditor } from '../records/useRecordEditor';
import { userCan, useSession } from '../session';
import { countUnused, deleteUnused } from './bulkDelete';
import {
  exportSheet,
  formBody,
  type FormValues,
  type LookupDescription,
  type LookupRow,
} from './lookup';
import { LookupForm } from './LookupForm';
import { LookupRowActions, lookupColumns } from './LookupRows';

/** A server table as a searchable, paged list with create, edit, delete, export and import. */
export function LookupTable<Row extends LookupRow>({
  description,
}: {
  description: LookupDescription<Row>;
}) {
  const d = description;
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (action: string) => userCan(user, `${d.perm}.${action}`);
  const [search, setSearch] = useState('');
  const q = useDebounced(search.trim());
  // Changes announced for this collection (by anyone) reload the list.
  const tick = useTick(changeKeys(d.endpoint).at(-1)!);
  const params = useMemo(() => ({ q }), [q]);
  const list = usePagedList<Row>(d.endpoint, params, tick);
  const action = useAction(list.open);
  const { message, show: setMessage } = action;
  const [bulkBusy, setBulkBusy] = useState(false);
  const say = (next: Message) => list.open() && setMessage(next);
  const editor = useRecordEditor<Row>(
    (row) => apiRequest<Row>('GET', `${d.endpoint}/${row.id}`),
    (text) => say({ ok: false, text }),
  );
  const columns = useMemo(() => lookupColumns<Row>(d.fields), [d.fields]);

  const save = (values: FormValues) => {
    const row = editor.editing?.row ?? null;
    const body = d.toBody ? d.toBody(values, row) : formBody(d.fields, values);
    return row
      ? apiRequest('PUT', `${d.endpoint}/${row.id}`, { ...body, version: row.version })
      : apiRequest('POST', d.endpoint, body);
  };

  const saved = () => {
    const created = editor.editing?.row === null;
    editor.close();
    say({ ok: true, text: created ? t('Creato.') : t('Salvato.') });
    // The server may have changed other rows too (one default printer per company).
    void list.reload();
  };

  const conflict = (text: string) => {
    void list.reload();
    void editor.conflict(text);
  };

  const remove = async (row: Row) => {
    const ok = await confirmDialog({
      title: t('Eliminare "{x}"?', { x: d.rowLabel(row) }),
      confirmLabel: t('Elimina'),
      danger: true,
    });
    if (!ok) return;
    await runner(action, () => void list.reload())(
      () => apiRequest('DELETE', `${d.endpoint}/${row.id}`),
      t('Eliminato.'),
    );
  };

  const removeUnused = async () => {
    if (!d.bulkDelete) return;
    setBulkBusy(true);
    try {
      const count = await countUnused(d.endpoint);
      if (count === 0) {
        say({ ok: true, text: t('Nessun elemento da eliminare.') });
      } else if (
        await confirmDialog({
          title: d.bulkDelete.confirm(count),
          confirmLabel: t('Elimina'),
          danger: true,
        })
      ) {
        const outcome = await deleteUnused(d.endpoint, count, (o) =>
          say({
            ok: true,
            text: t('Eliminazione in corso: {n} di {count}…', {
              n: formatNumber(o.deleted),
              count: formatNumber(count),
            }),
          }),
        );
        const left =
          outcome.remaining > 0
            ? ` ${t('Ne restano {n}.', { n: formatNumber(outcome.remaining) })}`
            : '';
        say({
          ok: true,
          text: `${t('Eliminati: {n}.', { n: formatNumber(outcome.deleted) })}${left}`,
        });
      }
    } catch (failure) {
      say({ ok: false, text: errorText(failure) });
    } finally {
      if (list.open()) setBulkBusy(false);
      void list.reload();
    }
  };

  const exportRows = () =>
    action.run(async () => {
      await exportXlsx(d.title, [exportSheet(d.title, d.fields, await list.all())]);
      return null;
    });

  const editing = editor.editing;
  return (
    <section className="lookup">
      <h2 className="lookup__title">{t(d.title)}</h2>
      <RecordList
        list={list}
        toolbar={{
          search: { value: search, onChange: setSearch, placeholder: 'Cerca…' },
          onRefresh: () => void list.reload(),
          onExport: () => void exportRows(),
          extra: d.bulkDelete && can('delete') && (
            <button
              type="button"
              className="btn btn--danger"
              disabled={bulkBusy || list.rows.length === 0}
              onClick={() => void removeUnused()}
            >
              {t(d.bulkDelete.label)}
            </button>
          ),
          importer:
            d.importKind && can('create')
              ? {
                  kind: d.importKind,
                  label: d.title.toLowerCase(),
                  onImported: () => void list.reload(),
                }
              : undefined,
          onNew: can('create')
            ? () => {
                // The form speaks for itself from now on; an older outcome would read as its own.
                setMessage(null);
                editor.openNew();
              }
            : undefined,
        }}
        hint={d.hint}
        message={message}
        columns={columns}
        rowKey={(row) => row.id}
        empty="Nessun elemento."
        actions={(row) => (
          <LookupRowActions
            lock={d.rowLocked?.(row) || null}
            canEdit={can('update')}
            canDelete={d.canDelete !== false && can('delete') && (d.canDeleteRow?.(row) ?? true)}
            onEdit={() => {
              setMessage(null);
              editor.open(row);
            }}
            onDelete={() => void remove(row)}
          />
        )}
      >
        {editing && (
          <LookupForm
            // Every opening starts afresh, a reopening after a conflict too.
            key={editing.round}
            fields={d.fields}
            row={editing.row}
            save={save}
            onSaved={saved}
            onConflict={conflict}
            onCancel={editor.close}
            notice={editing.notice}
          />
        )}
      </RecordList>
    </section>
  );
}
