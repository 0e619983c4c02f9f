import { useId, useMemo, useState } from 'react';
import { moduleLabel } from '../core/labels';
import { useTranslate } from '../core/lang';
import { useSession } from '../core/session';
import type { Catalog, ManagedUser } from './api';
import { actionColumns, groupPermissions, holds, selectionChanged } from './rules';

/** The target's permissions one by one, grouped by module and object, and the profiles. */
export function PermissionMatrix({
  catalog,
  target,
  editable,
  onSave,
  onPreset,
}: {
  catalog: Catalog;
  target: ManagedUser;
  editable: boolean;
  onSave: (codes: string[]) => void;
  onPreset: (key: string, add: boolean) => void;
}) {
  const t = useTranslate();
  const id = useId();
  const editor = useSession((s) => s.user);
  const modules = useMemo(() => groupPermissions(catalog.permissions), [catalog]);
  const columns = useMemo(() => actionColumns(catalog.permissions), [catalog]);
  // The caller keys this view by the record's version and permissions: a new record starts afresh.
  const [selected, setSelected] = useState(() => new Set(target.permissions));
  const [preset, setPreset] = useState('');

  const toggle = (code: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (!next.delete(code)) next.add(code);
      return next;
    });

  return (
    <section className="card stack" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="card__title">
        {t('Permessi')}
      </h3>
      <p className="text-muted">
        {t(
          'Puoi concedere o revocare solo i permessi che possiedi (le caselle non modificabili sono disabilitate).',
        )}
      </p>
      {editable && (
        <div className="row toolbar">
          <select
            className="input"
            aria-label={t('Profilo predefinito')}
            value={preset}
            onChange={(e) => setPreset(e.target.value)}
          >
            <option value="">{t('Profilo predefinito…')}</option>
            {catalog.presets.map((p) => (
              <option key={p.key} value={p.key}>
                {p.label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn"
            disabled={preset === ''}
            onClick={() => onPreset(preset, false)}
          >
            {t('Sostituisci')}
          </button>
          <button
            type="button"
            className="btn"
            disabled={preset === ''}
            onClick={() => onPreset(preset, true)}
          >
            {t('Aggiungi')}
          </button>
        </div>
      )}
      <div className="table-wrap">
        <table className="table permission-grid">
          <thead>
            <tr>
              <th scope="col">{t('Modulo')}</th>
              <th scope="col">{t('Oggetto')}</th>
              {columns.map(([action, heading]) => (
                <th key={action} scope="col">
                  {t(heading)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {modules.flatMap((m) =>
              m.rows.map((row, index) => (
                <tr key={`${m.app}.${row.model}`}>
                  <td>{index === 0 ? t(moduleLabel(m.app)) : ''}</td>
                  <td>{row.label}</td>
                  {columns.map(([action, heading]) => {
                    const code = row.codes[action];
                    if (!code) {
                      return (
                        <td key={action} className="text-muted">
                          ·
                        </td>
                      );
                    }
                    return (
                      <td key={action}>
                        <input
                          type="checkbox"
                          title={code}
                          aria-label={`${t(heading)} ${row.label}`}
                          checked={selected.has(code)}
                          disabled={!editable || !holds(editor, code)}
                          onChange={() => toggle(code)}
                        />
                      </td>
                    );
                  })}
                </tr>
              )),
            )}
          </tbody>
        </table>
      </div>
      {editable && (
        <div>
          <button
            type="button"
            className="btn btn--primary"
            disabled={!selectionChanged(selected, target.permissions)}
            onClick={() => onSave([...selected])}
          >
            {t('Salva permessi')}
          </button>
        </div>
      )}
    </section>
  );
}
