// "Archiviazione": where new documents go, what the archive holds, and how it is laid out.
import { confirmDialog } from '../core/ask';
import { useState } from 'react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import { translate, useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { userCan, useSession } from '../core/session';
import { storageApi, type StorageStatus } from './api';
import { StorageForm } from './StorageForm';

export function StorageTab() {
  const t = useTranslate();
  const [round, setRound] = useState(0);
  const status = useLoad(`documenti/storage#${round}`, storageApi.status);
  const reload = () => setRound((r) => r + 1);
  return (
    <div className="stack">
      <StorageForm onSaved={reload} />
      <section className="card stack" aria-label={t('Archivio dei nuovi documenti')}>
        <h2 className="card__title">{t('Archivio dei nuovi documenti')}</h2>
        {status.data ? (
          <StatusCard status={status.data} onChanged={reload} open={status.open} />
        ) : (
          <p className={status.error === undefined ? 'text-muted' : 'msg msg--error'}>
            {status.error === undefined ? t('Caricamento…') : errorText(status.error)}
          </p>
        )}
      </section>
      {status.data && <LayoutCard status={status.data} />}
    </div>
  );
}

interface StatusCardProps {
  status: StorageStatus;
  onChanged: () => void;
  open: () => boolean;
}

export function moveResultText(moved: number, remaining: number): string {
  return translate('Spostati {moved} documenti, {remaining} da spostare.', { moved, remaining });
}

function StatusCard({ status, onChanged, open }: StatusCardProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const { busy, message, run: runAction } = useAction(open);
  const [failed, setFailed] = useState<readonly string[]>([]);
  const nextcloud = status.backend === 'nextcloud';
  // Documents still elsewhere, store by store: after a change of store they may be on a server.
  const others = (status.stores ?? []).filter((s) => !s.current);

  const run = (work: () => Promise<Message>) => {
    setFailed([]);
    return runAction(work);
  };
  const test = () =>
    run(async () => {
      const r = await storageApi.test();
      return { ok: r.ok, text: r.message };
    });
  const migrate = async () => {
    const n = status.documents_legacy;
    const where = nextcloud ? 'Nextcloud' : t('su disco');
    const ok = await confirmDialog({
      title: t(
        "Spostare i {n} documenti storici nell'archivio {where} con la nuova struttura di cartelle?",
        { n, where },
      ),
      confirmLabel: t('Sposta i documenti'),
    });
    if (!ok) return;
    void run(async () => {
      const r = await storageApi.migrate();
      if (open()) setFailed(r.failed);
      onChanged();
      return { ok: r.failed.length === 0, text: moveResultText(r.moved, r.remaining) };
    });
  };

  return (
    <>
      <p>
        Backend: <strong>{nextcloud ? 'Nextcloud (WebDAV)' : t('disco del server')}</strong>
        {status.nextcloud_url &&
          ` · ${t('{url} cartella /{root}', { url: status.nextcloud_url, root: status.nextcloud_root })}`}
      </p>
      <p>
        {t("{current} documenti nell'archivio corrente · {legacy} nel percorso storico su disco.", {
          current: status.documents_current,
          legacy: status.documents_legacy,
        })}
      </p>
      {others.length > 0 && (
        <ul aria-label={t('Documenti da spostare per archivio')}>
          {others.map((s) => (
            <li key={`${s.backend}:${s.place}`}>
              {s.backend === 'nextcloud' ? 'Nextcloud (WebDAV)' : t('disco del server')}{' '}
              <span className="mono">{s.place}</span>: {t('{n} documenti', { n: s.documents })}
            </li>
          ))}
        </ul>
      )}
      <div className="row toolbar">
        {userCan(user, 'documenti.categoria.update') && (
          <button type="button" className="btn" disabled={busy} onClick={() => void test()}>
            {t('Prova connessione')}
          </button>
        )}
        {userCan(user, 'documenti.documento.delete') && status.documents_legacy > 0 && (
          <button type="button" className="btn" disabled={busy} onClick={migrate}>
            {t('Sposta i documenti storici ({n})', { n: status.documents_legacy })}
          </button>
        )}
      </div>
      <MessageLine message={message} />
      {failed.length > 0 && (
        <ul className="text-error">
          {failed.map((f, i) => (
            <li key={i}>{f}</li>
          ))}
        </ul>
      )}
    </>
  );
}

function LayoutCard({ status }: { status: StorageStatus }) {
  const t = useTranslate();
  return (
    <section className="card stack" aria-label={t('Struttura delle cartelle e nomi dei file')}>
      <h2 className="card__title">{t('Struttura delle cartelle e nomi dei file')}</h2>
      <p>
        {t(
          'Ogni allegato viene archiviato in {naming}. Categoria e identificativo (codice o numero del documento) compaiono nel percorso e nel nome, così la ricerca in Nextcloud per INPS, WO-200 o QT-2026.0001 trova subito i file.',
          { naming: status.naming },
        )}
      </p>
      <div className="row">
        {status.layout.map(([area, folders]) => (
          <div key={area} className="card">
            <strong>{area}</strong>
            <ul className="mono">
              {folders.map((f) => (
                <li key={f}>{f}/…</li>
              ))}
            </ul>
          </div>
        ))}
      </div>
      <p className="field__hint">
        {t('Esempi:')}{' '}
        <span className="mono">
          Vendite/CO-CLI1/Fatture/IV-2026.0001/ADE/ADE_IV-2026.0001_20261103_FatturaPA.xml
        </span>{' '}
        {t('(vendite e acquisti sotto il codice anagrafico del cliente o del fornitore) e')}{' '}
        <span className="mono">Tecnico/WorkOrder/FL-V101.P101.L001/WO-200.000001/MAN/…</span>{' '}
        {t(
          "(WorkOrder sotto la functional location dell'asset). Se un nome esiste già gli si aggiunge _2, _3…; i file senza un oggetto collegato vanno in",
        )}{' '}
        <span className="mono">Amministrazione/Generale/&lt;anno&gt;/&lt;categoria&gt;</span>.
      </p>
    </section>
  );
}
