// Where new documents go: a folder of the server or a Nextcloud folder over WebDAV.
import { useId, useState } from 'react';
import { useAction } from '../core/action';
import { Field } from '../core/Field';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { userCan, useSession } from '../core/session';
import {
  formOf,
  keepsStoredPassword,
  storageApi,
  type StorageConfig,
  type StorageForm as Form,
} from './api';

export function StorageForm({ onSaved }: { onSaved: () => void }) {
  const user = useSession((s) => s.user);
  const readable = userCan(user, 'documenti.settings.read');
  const loaded = useLoad(readable ? 'documenti/storage/config' : null, storageApi.config);
  // The form has nothing to show until the configuration is read; a failure hides it.
  if (!readable || loaded.data === undefined) return null;
  return <StorageFormBody config={loaded.data} onSaved={onSaved} open={loaded.open} />;
}

interface BodyProps {
  config: StorageConfig;
  onSaved: () => void;
  open: () => boolean;
}

function StorageFormBody({ config: initial, onSaved, open }: BodyProps) {
  const t = useTranslate();
  const id = useId();
  const user = useSession((s) => s.user);
  // One store serves every company of the installation: only a superuser changes it.
  const allowed = userCan(user, 'documenti.settings.update');
  const editable = allowed && user?.is_superuser === true;
  const [config, setConfig] = useState(initial);
  const [form, setForm] = useState<Form>(() => formOf(initial));
  const keeps = keepsStoredPassword(config, form);
  const { busy, message, run } = useAction(open);
  const set = (name: keyof Form, value: string) => setForm((f) => ({ ...f, [name]: value }));

  const test = () =>
    run(async () => {
      const r = await storageApi.testConfig(form);
      return { ok: r.ok, text: r.message };
    });
  const save = () =>
    run(async () => {
      const saved = await storageApi.save(form);
      setConfig(saved);
      setForm(formOf(saved));
      onSaved();
      return {
        ok: true,
        text: t(
          "Configurazione salvata e applicata: i nuovi documenti vanno nell'archivio scelto.",
        ),
      };
    });

  const text = (name: keyof Form, label: string, placeholder?: string, type = 'text') => (
    <Field label={label} htmlFor={`${id}-${name}`}>
      <input
        id={`${id}-${name}`}
        className="input"
        type={type}
        value={form[name]}
        placeholder={placeholder}
        disabled={!editable}
        autoComplete={type === 'password' ? 'new-password' : undefined}
        onChange={(e) => set(name, e.target.value)}
      />
    </Field>
  );

  return (
    <section className="stack" aria-label={t("Configurazione dell'archivio")}>
      <h2 className="card__title">{t("Configurazione dell'archivio")}</h2>
      <p className="field__hint">
        {t('Dove il server conserva i nuovi documenti.')}{' '}
        {config.source === 'environment'
          ? t(
              "Ora vale la configurazione delle variabili d'ambiente del server; salvando qui la sostituisci.",
            )
          : t(
              "Configurazione salvata da client (ha la precedenza sulle variabili d'ambiente).",
            )}{' '}
        {t('La modifica vale subito, senza riavvio; i file già archiviati restano leggibili.')}
        {allowed &&
          !editable &&
          ` ${t("L'archivio vale per tutte le aziende dell'installazione: solo un superuser può cambiarlo.")}`}
      </p>
      <div className="row" role="radiogroup" aria-label={t('Archivio')}>
        {(
          [
            ['LOCAL', t('Cartella del server')],
            ['NEXTCLOUD', 'Nextcloud (WebDAV)'],
          ] as const
        ).map(([value, label]) => (
          <label key={value} className="row">
            <input
              type="radio"
              name={`${id}-backend`}
              value={value}
              checked={form.backend === value}
              disabled={!editable}
              onChange={() => set('backend', value)}
            />
            {label}
          </label>
        ))}
      </div>
      {form.backend === 'LOCAL' ? (
        <>
          {text(
            'local_dir',
            t("Cartella dei documenti sul server (percorso assoluto; vuoto = quella d'origine)"),
            config.effective_local_dir,
          )}
          <p className="field__hint">
            {t(
              "In uso: {dir}. La cartella viene creata se manca e deve essere scrivibile dall'utente del server.",
              { dir: config.effective_local_dir },
            )}
          </p>
        </>
      ) : (
        <div className="form-grid">
          {text('nextcloud_url', t('URL di Nextcloud'), 'https://cloud.example.com')}
          {text('nextcloud_user', t('Utente'))}
          {text(
            'nextcloud_password',
            keeps
              ? t('Password per le app (lascia vuoto per conservare quella salvata)')
              : t('Password per le app'),
            keeps ? '••••••••' : undefined,
            'password',
          )}
          {text('nextcloud_root', t('Cartella radice su Nextcloud'), 'Keldra')}
          <p className="field__hint field--span-4">
            {t(
              'Crea la password in Nextcloud: Impostazioni → Sicurezza → Dispositivi e sessioni. Dentro la radice il programma crea una cartella per azienda (Azienda-1, Azienda-2…) e in ciascuna Tecnico, Vendite, Acquisti e Amministrazione.',
            )}
            {config.password_set &&
              !keeps &&
              ` ${t("La password salvata vale solo per l'indirizzo e l'utente salvati: con un altro server o utente va indicata di nuovo.")}`}
          </p>
        </div>
      )}
      {editable && (
        <div className="row toolbar">
          <button type="button" className="btn" disabled={busy} onClick={() => void test()}>
            {t('Prova')}
          </button>
          <button
            type="button"
            className="btn btn--primary"
            disabled={busy}
            onClick={() => void save()}
          >
            {t('Salva e applica')}
          </button>
        </div>
      )}
      <MessageLine message={message} />
    </section>
  );
}
