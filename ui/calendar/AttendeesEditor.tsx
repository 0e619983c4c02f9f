// "Partecipanti": internal users picked from the people list, external ones by name and address.
import { useId, useState } from 'react';
import { X } from 'lucide-react';
import { useTranslate } from '../core/lang';
import type { Attendee, Choices, Person } from './api';

interface AttendeesEditorProps {
  value: Attendee[];
  people: readonly Person[];
  choices: Choices;
  disabled: boolean;
  onChange: (value: Attendee[]) => void;
}

function options(pairs: ReadonlyArray<[string, string]>, current: string) {
  const list = pairs.some(([c]) => c === current)
    ? pairs
    : [...pairs, [current, current] as [string, string]];
  return list.map(([code, label]) => (
    <option key={code} value={code}>
      {label}
    </option>
  ));
}

export function AttendeesEditor({
  value,
  people,
  choices,
  disabled,
  onChange,
}: AttendeesEditorProps) {
  const t = useTranslate();
  const id = useId();
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const invited = new Set(value.map((a) => a.user_id).filter((u) => u !== null));
  const patch = (i: number, change: Partial<Attendee>) =>
    onChange(value.map((a, j) => (j === i ? { ...a, ...change } : a)));

  const addExternal = () => {
    if (name.trim() === '' && email.trim() === '') return;
    onChange([
      ...value,
      {
        user_id: null,
        name: name.trim(),
        email: email.trim(),
        role: 'REQ-PARTICIPANT',
        status: 'NEEDS-ACTION',
      },
    ]);
    setName('');
    setEmail('');
  };

  return (
    <fieldset className="attendees field--span-4">
      <legend>{t('Partecipanti ({n})', { n: value.length })}</legend>
      {value.length > 0 && (
        <table className="table attendees__table">
          <thead>
            <tr>
              <th scope="col">{t('Nome')}</th>
              <th scope="col">{t('Email')}</th>
              <th scope="col">{t('Ruolo')}</th>
              <th scope="col">{t('Stato')}</th>
              {!disabled && <th scope="col" aria-label={t('Togli')} />}
            </tr>
          </thead>
          <tbody>
            {value.map((a, i) => (
              <tr key={`${a.user_id ?? 'x'}-${a.email}-${i}`}>
                <td>
                  {a.name || '—'}{' '}
                  {a.user_id !== null && <span className="badge">{t('interno')}</span>}
                </td>
                <td>{a.email}</td>
                <td>
                  <select
                    className="input"
                    aria-label={t('Ruolo di {who}', { who: a.name || a.email })}
                    value={a.role}
                    disabled={disabled}
                    onChange={(e) => patch(i, { role: e.target.value })}
                  >
                    {options(choices.roles, a.role)}
                  </select>
                </td>
                <td>
                  <select
                    className="input"
                    aria-label={t('Stato di {who}', { who: a.name || a.email })}
                    value={a.status}
                    disabled={disabled}
                    onChange={(e) => patch(i, { status: e.target.value })}
                  >
                    {options(choices.attendee_statuses, a.status)}
                  </select>
                </td>
                {!disabled && (
                  <td>
                    <button
                      type="button"
                      className="btn btn--icon"
                      aria-label={t('Togli {who}', { who: a.name || a.email })}
                      title={t('Togli')}
                      onClick={() => onChange(value.filter((_, j) => j !== i))}
                    >
                      <X size={14} />
                    </button>
                  </td>
                )}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {!disabled && (
        <div className="attendees__add">
          <select
            className="input"
            aria-label={t('Aggiungi un utente interno')}
            value=""
            onChange={(e) => {
              const person = people.find((p) => String(p.id) === e.target.value);
              if (!person) return;
              onChange([
                ...value,
                {
                  user_id: person.id,
                  name: person.name,
                  email: person.email,
                  role: 'REQ-PARTICIPANT',
                  status: 'NEEDS-ACTION',
                },
              ]);
            }}
          >
            <option value="">{t('+ utente interno…')}</option>
            {people
              .filter((p) => !invited.has(p.id))
              .map((p) => (
                <option key={p.id} value={p.id}>
                  {p.email ? `${p.name} <${p.email}>` : p.name}
                </option>
              ))}
          </select>
          <input
            id={`${id}-name`}
            className="input"
            placeholder={t('Nome esterno')}
            aria-label={t('Nome esterno')}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <input
            className="input"
            type="email"
            placeholder={t('nome@esempio.it')}
            aria-label={t('Email esterna')}
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                addExternal();
              }
            }}
          />
          <button type="button" className="btn" onClick={addExternal}>
            {t('Aggiungi')}
          </button>
        </div>
      )}
    </fieldset>
  );
}
