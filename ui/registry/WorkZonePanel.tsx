import { useId, useState } from 'react';
import { errorText } from '../core/api';
import { Field } from '../core/Field';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { currentPosition } from '../core/position';
import { userCan, useSession } from '../core/session';
import { DecimalInput } from '../core/DecimalInput';
import { decimalInputText } from '../core/numbers';
import { registryApi, type WorkZone } from './api';
import { mapLink, zoneBody, zoneForm, type ZoneForm } from './workZone';

/** Where an asset's work zone is: attendance recognises punches made inside it. */
export function WorkZonePanel({ assetId, type }: { assetId: number; type: string }) {
  const zone = useLoad(`asset/assets/${assetId}/geo`, () => registryApi.workZone(assetId));
  if (zone.error !== undefined) {
    return <MessageLine message={{ ok: false, text: errorText(zone.error) }} />;
  }
  if (zone.data === undefined) return <p className="text-muted">Caricamento…</p>;
  return <ZoneEditor assetId={assetId} type={type} zone={zone.data} open={zone.open} />;
}

function ZoneEditor({
  assetId,
  type,
  zone,
  open,
}: {
  assetId: number;
  type: string;
  zone: WorkZone | null;
  /** Whether the panel is still shown, for the replies of its actions. */
  open: () => boolean;
}) {
  const id = useId();
  const user = useSession((s) => s.user);
  const editable = userCan(user, 'asset.asset.update');
  const [form, setForm] = useState<ZoneForm>(() => zoneForm(zone));
  const [message, setMessage] = useState<Message | null>(null);
  const set = (change: Partial<ZoneForm>) => open() && setForm((f) => ({ ...f, ...change }));
  const say = (next: Message) => open() && setMessage(next);

  const locate = () =>
    currentPosition().then(
      (p) => {
        set({
          latitude: decimalInputText(p.latitude.toFixed(6)),
          longitude: decimalInputText(p.longitude.toFixed(6)),
        });
        say({
          ok: true,
          text: `Posizione letta (±${Math.round(p.accuracy_m)} m): salva per confermare.`,
        });
      },
      (e: unknown) => say({ ok: false, text: errorText(e) }),
    );

  const save = () =>
    // An unreadable coordinate is refused before anything is sent.
    Promise.resolve()
      .then(() => registryApi.saveWorkZone(assetId, zoneBody(form)))
      .then(
        (saved) => {
          if (saved) set(zoneForm(saved));
          say({ ok: true, text: 'Posizione salvata.' });
        },
        (e: unknown) => say({ ok: false, text: errorText(e) }),
      );

  const link = mapLink(form);
  return (
    <div className="stack">
      <div className="form-grid">
        <Field label="Indirizzo" htmlFor={`${id}-addr`} span={4}>
          <input
            id={`${id}-addr`}
            className="input"
            value={form.address}
            readOnly={!editable}
            onChange={(e) => set({ address: e.target.value })}
          />
        </Field>
        <Field label="Latitudine" htmlFor={`${id}-lat`}>
          <DecimalInput
            id={`${id}-lat`}
            className="input"
            value={form.latitude}
            reading="coordinate"
            readOnly={!editable}
            onChange={(latitude) => set({ latitude })}
          />
        </Field>
        <Field label="Longitudine" htmlFor={`${id}-lon`}>
          <DecimalInput
            id={`${id}-lon`}
            className="input"
            value={form.longitude}
            reading="coordinate"
            readOnly={!editable}
            onChange={(longitude) => set({ longitude })}
          />
        </Field>
        <Field label="Raggio zona di lavoro (m)" htmlFor={`${id}-radius`}>
          <input
            id={`${id}-radius`}
            className="input"
            type="number"
            min={10}
            value={form.radius}
            readOnly={!editable}
            onChange={(e) => set({ radius: e.target.value })}
          />
        </Field>
        {(type === 'ARE' || type === 'LIN') && (
          <Field label="Tag NFC (UID)" htmlFor={`${id}-nfc`}>
            <input
              id={`${id}-nfc`}
              className="input input--mono"
              value={form.nfc_tag}
              readOnly={!editable}
              onChange={(e) => set({ nfc_tag: e.target.value.toUpperCase() })}
            />
          </Field>
        )}
      </div>
      {link ? (
        <a className="link" href={link} target="_blank" rel="noreferrer">
          Apri sulla mappa
        </a>
      ) : (
        <p className="text-muted">
          Senza coordinate i livelli sotto usano quelle del livello superiore più vicino.
        </p>
      )}
      {editable && (
        <div className="row">
          <button type="button" className="btn" onClick={() => void locate()}>
            Posizione attuale
          </button>
          <button type="button" className="btn btn--primary" onClick={() => void save()}>
            Salva posizione
          </button>
        </div>
      )}
      <MessageLine message={message} />
    </div>
  );
}
