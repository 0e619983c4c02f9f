import { useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { apiErrorText } from '../core/api';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { userCan, useSession } from '../core/session';
import { usersApi, type Catalog, type ManagedUser } from './api';
import { NewUserForm } from './NewUserForm';
import { roleBadge, userLine } from './rules';
import { UserDetail } from './UserDetail';
import './users.css';

/** "Utenti e permessi": the users on the left, the chosen one (or the new-user form) on the right. */
export function UsersScreen() {
  const t = useTranslate();
  const editor = useSession((s) => s.user);
  const canCreate = userCan(editor, 'users.user.create');
  const canCatalog = userCan(editor, 'users.permission.read');
  const canPeople = userCan(editor, 'asset.resource.read');
  const [round, setRound] = useState(0);
  const list = useLoad(`kuvo/users#${round}`, usersApi.list);
  const catalog = useLoad<Catalog>(canCatalog ? `kuvo/catalog#${round}` : null, usersApi.catalog);
  // People for the person link; without them the link is simply not offered.
  const people = useLoad(canPeople ? 'asset/resources?type_id=RTYPE001' : null, usersApi.people);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [detailRound, setDetailRound] = useState(0);
  const [creating, setCreating] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const say = (ok: boolean, text: string) => list.open() && setMessage({ ok, text });

  const reload = () => setRound((r) => r + 1);
  const failure = list.error ?? catalog.error;
  const users = list.data ?? [];

  const created = (user: ManagedUser) => {
    setCreating(false);
    setSelectedId(user.id);
    setDetailRound((r) => r + 1);
    say(true, t('Utente {u} creato.', { u: user.username }));
    reload();
  };

  return (
    <div className="split">
      <aside className="split__pane stack" aria-label={t('Elenco utenti')}>
        <div className="row toolbar">
          <h2 className="users__heading">{t('Utenti')}</h2>
          <span className="spacer" />
          <button
            type="button"
            className="btn btn--icon"
            title={t('Aggiorna')}
            aria-label={t('Aggiorna')}
            onClick={reload}
          >
            <RefreshCw size={16} />
          </button>
          {canCreate && (
            <button
              type="button"
              className="btn btn--primary"
              onClick={() => {
                setMessage(null);
                setCreating(true);
              }}
            >
              {t('Nuovo')}
            </button>
          )}
        </div>
        {list.data === undefined && list.error === undefined ? (
          <p className="text-muted">{t('Caricamento…')}</p>
        ) : (
          <ul className="item-list" aria-label={t('Utenti')}>
            {users.map((u) => {
              const badge = roleBadge(u);
              const selected = u.id === selectedId && !creating;
              return (
                <li key={u.id}>
                  <button
                    type="button"
                    className={selected ? 'item-list__row is-selected' : 'item-list__row'}
                    aria-current={selected ? 'true' : undefined}
                    onClick={() => {
                      setCreating(false);
                      setMessage(null);
                      setSelectedId(u.id);
                      setDetailRound((r) => r + 1);
                    }}
                  >
                    <span className="item-list__head">
                      <span className={u.is_active ? undefined : 'users__inactive'}>
                        {u.username}
                      </span>
                      {badge && <span className="users__role">{t(badge)}</span>}
                    </span>
                    <span className="text-muted">{userLine(u)}</span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </aside>
      <PaneHandle paneId="users" />
      <section className="split__detail stack" aria-label={t('Dettaglio utente')}>
        {failure !== undefined && (
          <MessageLine message={{ ok: false, text: apiErrorText(failure) }} />
        )}
        <MessageLine message={message} />
        {creating ? (
          <NewUserForm
            presets={catalog.data?.presets ?? []}
            onCreated={created}
            onFailed={(text) => say(false, text)}
          />
        ) : selectedId !== null ? (
          <UserDetail
            key={`${selectedId}#${detailRound}`}
            userId={selectedId}
            users={users}
            catalog={catalog.data ?? null}
            people={people.data ?? null}
            say={say}
            onChanged={reload}
            onDeleted={() => {
              setSelectedId(null);
              reload();
            }}
          />
        ) : (
          <p className="text-muted">{t('Seleziona un utente o creane uno nuovo.')}</p>
        )}
      </section>
    </div>
  );
}
