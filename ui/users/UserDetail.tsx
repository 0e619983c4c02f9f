import { askText, confirmDialog } from '../core/ask';
import { useId, useState } from 'react';
import { runner } from '../core/action';
import { ApiError, apiErrorText } from '../core/api';
import { formatDateTime } from '../core/format';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { SessionList } from '../core/SessionList';
import { useSession } from '../core/session';
import {
  PERSONAL_FIELDS,
  usersApi,
  type Catalog,
  type ManagedUser,
  type PersonalData,
  type Person,
} from './api';
import { PermissionMatrix } from './PermissionMatrix';
import { resetTotpQuestion, rights, type Rights } from './rules';

type Say = (ok: boolean, text: string) => void;

/** A reply that carries the changed user, as some actions send back. */
function isUser(reply: unknown): reply is ManagedUser {
  return typeof reply === 'object' && reply !== null && 'id' in reply && 'version' in reply;
}

function personalData(u: ManagedUser): PersonalData {
  return Object.fromEntries(PERSONAL_FIELDS.map(([name]) => [name, u[name] ?? ''])) as PersonalData;
}

function PersonalCard({
  user,
  editable,
  people,
  onSave,
}: {
  user: ManagedUser;
  editable: boolean;
  people: readonly Person[] | null;
  onSave: (data: PersonalData, resourceId: number | null | undefined) => void;
}) {
  const t = useTranslate();
  const id = useId();
  const [data, setData] = useState(() => personalData(user));
  // The link is offered only by a server that keeps it, and only to who may read the people.
  const linkable = 'resource_id' in user && people !== null;
  const [person, setPerson] = useState(user.resource_id == null ? '' : String(user.resource_id));
  return (
    <section className="card stack" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="card__title">
        {t('Anagrafica')}
      </h3>
      <div className="form-grid">
        {PERSONAL_FIELDS.map(([name, label]) => (
          <div key={name} className="field field--span-2">
            <label className="field__label" htmlFor={`${id}-${name}`}>
              {t(label)}
            </label>
            <input
              id={`${id}-${name}`}
              className="input"
              type={name === 'email' ? 'email' : 'text'}
              readOnly={!editable}
              value={data[name]}
              onChange={(e) => setData((d) => ({ ...d, [name]: e.target.value }))}
            />
          </div>
        ))}
        {linkable && (
          <div className="field field--span-4">
            <label className="field__label" htmlFor={`${id}-person`}>
              {t('Persona collegata')}
            </label>
            <select
              id={`${id}-person`}
              className="input"
              disabled={!editable}
              value={person}
              onChange={(e) => setPerson(e.target.value)}
            >
              <option value="">{t('— nessuna —')}</option>
              {people.map((p) => (
                <option key={p.id} value={String(p.id)}>
                  {`${p.name} ${p.lastname}`.trim()}
                </option>
              ))}
            </select>
            <div className="field__hint">
              {t(
                'La persona dell\'anagrafica che questo utente è: "— io —" nei WorkOrder e nelle richieste.',
              )}
            </div>
          </div>
        )}
      </div>
      <p className="text-muted">
        {t('Ultimo accesso: {at} · versione {v}', {
          at: user.last_login ? formatDateTime(user.last_login) : t('mai'),
          v: user.version,
        })}
      </p>
      {editable && (
        <div>
          <button
            type="button"
            className="btn btn--primary"
            onClick={() =>
              onSave(data, linkable ? (person === '' ? null : Number(person)) : undefined)
            }
          >
            {t('Salva anagrafica')}
          </button>
        </div>
      )}
    </section>
  );
}

function SessionsCard({
  user,
  act,
}: {
  user: ManagedUser;
  act: (work: () => Promise<unknown>, success: (reply: unknown) => string) => Promise<void>;
}) {
  const t = useTranslate();
  const id = useId();
  const [round, setRound] = useState(0);
  // A failure shows as no sessions: the card is a tool, not a report.
  const list = useLoad(`kuvo/users/${user.id}/sessions#${round}`, () =>
    usersApi.sessions(user.id).catch(() => []),
  );
  const reload = () => setRound((r) => r + 1);
  const resetTotp = async () => {
    const ok = await confirmDialog({
      title: t("Azzerare l'app di autenticazione di {u}?", { u: user.username }),
      message: resetTotpQuestion(user),
      confirmLabel: t('Azzera'),
      danger: true,
    });
    if (!ok) return;
    await act(
      () => usersApi.resetTotp(user.id),
      () => t('App di autenticazione azzerata.'),
    );
    reload();
  };
  const closeAll = async () => {
    await act(
      () => usersApi.revokeSessions(user.id),
      (reply) => t('Sessioni chiuse: {n}.', { n: (reply as { revoked: number }).revoked }),
    );
    reload();
  };
  return (
    <section className="card stack" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="card__title">
        {t('Sessioni aperte')}
      </h3>
      <div className="row">
        <button type="button" className="btn" onClick={() => void resetTotp()}>
          {t('Azzera app di autenticazione')}
        </button>
        {list.data !== undefined && list.data.length > 0 && (
          <button type="button" className="btn btn--danger" onClick={() => void closeAll()}>
            {t('Chiudi tutte')}
          </button>
        )}
      </div>
      {list.data === undefined ? (
        <p className="text-muted">{t('Caricamento…')}</p>
      ) : (
        <SessionList sessions={list.data} />
      )}
    </section>
  );
}

function RoleCard({
  user,
  can,
  act,
}: {
  user: ManagedUser;
  can: Rights;
  act: (work: () => Promise<unknown>, success: (reply: unknown) => string) => Promise<void>;
}) {
  const t = useTranslate();
  const id = useId();
  return (
    <section className="card stack" aria-label={t('Ruolo')}>
      <label className="row check" htmlFor={`${id}-admin`}>
        <input
          id={`${id}-admin`}
          type="checkbox"
          checked={user.is_admin_operational}
          disabled={!can.adminOperational}
          onChange={() =>
            void act(
              () => usersApi.setAdminOperational(user.id, !user.is_admin_operational),
              () => t('Flag aggiornato.'),
            )
          }
        />
        <span>
          <strong>{t('Amministratore Operativo')}</strong> —{' '}
          {t('tutti i permessi senza essere superuser (richiede il permesso dedicato)')}
        </span>
      </label>
      {can.superuserShown && (
        <label className="row check" htmlFor={`${id}-super`}>
          <input
            id={`${id}-super`}
            type="checkbox"
            checked={user.is_superuser}
            disabled={!can.superuserEnabled}
            onChange={() =>
              void act(
                () => usersApi.setSuperuser(user.id, !user.is_superuser),
                () => t('Flag aggiornato.'),
              )
            }
          />
          <span>
            <strong>Superuser</strong> —{' '}
            {t('tutti i permessi, compresa la gestione degli altri superuser')}
          </span>
        </label>
      )}
      {user.is_superuser && (
        <p className="text-muted">
          {t('Superuser: ha tutti i permessi; solo un altro superuser può modificarlo.')}
        </p>
      )}
    </section>
  );
}

/** One user: personal data, role, sessions and permissions, with what the editor may do to them. */
export function UserDetail({
  userId,
  users,
  catalog,
  people,
  say,
  onChanged,
  onDeleted,
}: {
  userId: number;
  users: readonly ManagedUser[];
  catalog: Catalog | null;
  people: readonly Person[] | null;
  say: Say;
  onChanged: () => void;
  onDeleted: () => void;
}) {
  const t = useTranslate();
  const editor = useSession((s) => s.user);
  const load = useLoad(`kuvo/users/${userId}`, () => usersApi.get(userId));
  // A record an action sent back, newer than the one loaded.
  const [replaced, setReplaced] = useState<ManagedUser | null>(null);
  const user = replaced ?? load.data;
  // A deletion refused because the user has already worked: deactivation is offered instead.
  const [deactivateInstead, setDeactivateInstead] = useState(false);

  const refetch = () => {
    setReplaced(null);
    void load.reload();
  };

  // The outcome goes to the screen's message line, which outlives this record's view.
  const run = runner(
    {
      run: async (work) => {
        let outcome;
        try {
          outcome = await work();
        } catch (failure) {
          outcome = { ok: false, text: apiErrorText(failure) };
        }
        if (outcome && load.open()) say(outcome.ok, outcome.text);
      },
    },
    () => load.open() && refetch(),
    { reloadOnSuccess: false },
  );
  const act = (work: () => Promise<unknown>, success: (reply: unknown) => string) =>
    run(work, success, (reply) => {
      if (!load.open()) return;
      if (isUser(reply)) setReplaced(reply);
      else refetch();
      onChanged();
    });

  if (!user) {
    return load.error !== undefined ? (
      <p className="msg msg--error" role="alert">
        {apiErrorText(load.error)}
      </p>
    ) : (
      <p className="text-muted">{t('Caricamento…')}</p>
    );
  }

  const can = rights(editor, user, users);
  const resetPassword = async () => {
    const answer = await askText({
      title: t('Nuova password per {u}', { u: user.username }),
      message: t('Almeno 8 caratteri. Le sue sessioni verranno chiuse.'),
      label: t('Nuova password'),
      confirmLabel: t('Reimposta password'),
      required: true,
      secret: true,
    });
    if (!answer) return;
    void act(
      () => usersApi.resetPassword(user.id, answer),
      () => t('Password reimpostata.'),
    );
  };
  const remove = async () => {
    const ok = await confirmDialog({
      title: t("Eliminare l'utente {u}?", { u: user.username }),
      message: t('Se ha già operato verrà rifiutato: in quel caso va disattivato.'),
      confirmLabel: t('Elimina'),
      danger: true,
    });
    if (!ok) return;
    try {
      await usersApi.remove(user.id);
      say(true, t('Utente eliminato.'));
      onDeleted();
    } catch (failure) {
      if (!load.open()) return;
      say(false, apiErrorText(failure));
      setDeactivateInstead(
        failure instanceof ApiError &&
          failure.status === 409 &&
          failure.details?.reason === 'has_activity',
      );
    }
  };
  const toggleActive = () => {
    setDeactivateInstead(false);
    void act(
      () => usersApi.setActive(user.id, !user.is_active),
      () => (user.is_active ? t('Utente disattivato.') : t('Utente riattivato.')),
    );
  };

  // Edits start again from every record with another version or other permissions.
  const round = `${user.id}-${user.version}-${[...user.permissions].sort().join(',')}`;
  return (
    <div className="stack">
      <div className="row user-head">
        <h2 className="user-head__name">{user.username}</h2>
        {can.self && <span className="badge badge--light-blue">{t('tu')}</span>}
        {!user.is_active && <span className="badge badge--grey">{t('disattivato')}</span>}
        <span className="spacer" />
        {can.update && (
          <button type="button" className="btn" onClick={resetPassword}>
            {t('Reimposta password')}
          </button>
        )}
        {can.toggleActive && (
          <button type="button" className="btn" onClick={toggleActive}>
            {user.is_active ? t('Disattiva') : t('Riattiva')}
          </button>
        )}
        {can.remove && (
          <button type="button" className="btn btn--danger" onClick={() => void remove()}>
            {t('Elimina')}
          </button>
        )}
      </div>
      {deactivateInstead && user.is_active && can.toggleActive && (
        <div
          className="box box--warning row"
          role="region"
          aria-label={t('Eliminazione rifiutata')}
        >
          <span>
            {t(
              "{u} ha già operato e resta nei registri: al posto dell'eliminazione puoi disattivarlo, così non potrà più accedere.",
              { u: user.username },
            )}
          </span>
          <span className="spacer" />
          <button type="button" className="btn btn--danger" onClick={toggleActive}>
            {t('Disattiva')}
          </button>
        </div>
      )}
      <PersonalCard
        key={`${round}-${people !== null}`}
        user={user}
        editable={can.update}
        people={people}
        onSave={(data, resourceId) =>
          void act(
            () =>
              usersApi.save(user.id, {
                ...data,
                version: user.version,
                ...(resourceId === undefined ? {} : { resource_id: resourceId }),
              }),
            () => t('Anagrafica salvata.'),
          )
        }
      />
      <RoleCard user={user} can={can} act={act} />
      {can.sessions && <SessionsCard key={user.id} user={user} act={act} />}
      {catalog && can.matrixShown && (
        <PermissionMatrix
          key={round}
          catalog={catalog}
          target={user}
          editable={can.matrixEditable}
          onSave={(codes) =>
            void act(
              () => usersApi.savePermissions(user.id, codes),
              () => t('Permessi salvati.'),
            )
          }
          onPreset={(key, add) =>
            void act(
              () => usersApi.applyPreset(user.id, key, add),
              () => t('Profilo {key} applicato.', { key }),
            )
          }
        />
      )}
    </div>
  );
}
