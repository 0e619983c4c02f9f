import { useId, useState, type FormEvent } from 'react';
import { apiErrorText } from '../core/api';
import { Field } from '../core/Field';
import { useTranslate } from '../core/lang';
import { PERSONAL_FIELDS, usersApi, type ManagedUser, type NewUser, type Preset } from './api';

const MIN_PASSWORD = 8;

const EMPTY: NewUser = {
  username: '',
  password: '',
  first_name: '',
  last_name: '',
  email: '',
  phone: '',
  department: '',
  job_title: '',
  preset: null,
};

export function NewUserForm({
  presets,
  onCreated,
  onFailed,
}: {
  presets: readonly Preset[];
  onCreated: (user: ManagedUser) => void;
  onFailed: (text: string) => void;
}) {
  const t = useTranslate();
  const id = useId();
  const [draft, setDraft] = useState<NewUser>(EMPTY);
  const [running, setRunning] = useState(false);
  const set = (name: keyof NewUser, value: string) => setDraft((d) => ({ ...d, [name]: value }));

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setRunning(true);
    try {
      onCreated(await usersApi.create({ ...draft, preset: draft.preset || null }));
    } catch (failure) {
      onFailed(apiErrorText(failure));
    } finally {
      setRunning(false);
    }
  };

  return (
    <form className="card stack" onSubmit={submit} aria-labelledby={`${id}-title`}>
      <h2 id={`${id}-title`} className="card__title">
        {t('Nuovo utente')}
      </h2>
      <div className="form-grid">
        <Field label={t('Username *')} htmlFor={`${id}-username`} span={2}>
          <input
            id={`${id}-username`}
            className="input"
            required
            autoComplete="off"
            value={draft.username}
            onChange={(e) => set('username', e.target.value)}
          />
        </Field>
        <Field label={t('Password iniziale * (min 8)')} htmlFor={`${id}-password`} span={2}>
          <input
            id={`${id}-password`}
            className="input"
            type="password"
            required
            minLength={MIN_PASSWORD}
            autoComplete="new-password"
            value={draft.password}
            onChange={(e) => set('password', e.target.value)}
          />
        </Field>
        {PERSONAL_FIELDS.map(([name, label]) => (
          <Field key={name} label={t(label)} htmlFor={`${id}-${name}`} span={2}>
            <input
              id={`${id}-${name}`}
              className="input"
              type={name === 'email' ? 'email' : 'text'}
              value={draft[name]}
              onChange={(e) => set(name, e.target.value)}
            />
          </Field>
        ))}
        <Field label={t('Profilo iniziale')} htmlFor={`${id}-preset`} span={4}>
          <select
            id={`${id}-preset`}
            className="input"
            value={draft.preset ?? ''}
            onChange={(e) => set('preset', e.target.value)}
          >
            <option value="">{t('Nessuno (permessi da assegnare a mano)')}</option>
            {presets.map((p) => (
              <option key={p.key} value={p.key}>
                {p.label} — {p.description}
              </option>
            ))}
          </select>
        </Field>
      </div>
      <div>
        <button type="submit" className="btn btn--primary" disabled={running}>
          {t('Crea utente')}
        </button>
      </div>
    </form>
  );
}
