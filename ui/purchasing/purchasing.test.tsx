import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import {
  ORDER,
  QUOTE,
  REQUEST,
  type Comparison,
  type PurchaseDetail,
  type PurchasingChoices,
  type PurchasingLookups,
  type Supplier,
} from './api';
import { ComparisonTable } from './ComparisonTab';
import { PurchaseHeaderForm } from './PurchaseHeaderForm';
import { PurchaseView } from './PurchaseView';
import {
  comparisonView,
  detailButtons,
  purchaseFileName,
  purchaseItemHit,
  purchaseLineBody,
  newPurchaseLine,
} from './rules';
import { profileBody, profileForm } from './supplier-profile';

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const CHOICES: PurchasingChoices = {
  request_statuses: [
    ['DRAFT', 'Bozza'],
    ['SUBMITTED', 'Inviata'],
    ['APPROVED', 'Approvata'],
    ['CANCELLED', 'Annullata'],
  ],
  quote_statuses: [
    ['RECEIVED', 'Ricevuta'],
    ['ACCEPTED', 'Accettata'],
  ],
  order_statuses: [['DRAFT', 'Bozza']],
  priorities: [
    ['LOW', 'Bassa'],
    ['MEDIUM', 'Media'],
  ],
  vat_regimes: [['STANDARD', 'Ordinario']],
  vat_rates: [['22', 'Ordinaria']],
  line_types: [
    ['MANUAL', 'Manuale'],
    ['COMPONENT', 'Componente'],
  ],
  units_of_measure: [
    ['PZ', 'Pezzi'],
    ['KG', 'Chilogrammi'],
  ],
};

const ROSSI: Supplier = {
  resource_id: 41,
  code: 'FOR-1',
  name: 'Rossi Forniture',
  cf_piva: '01234567890',
  city: 'Brescia',
  email: 'ordini@rossi.it',
  phone: '030 1234',
  lead_time_days: 7,
};

const LOOKUPS: PurchasingLookups = {
  suppliers: [ROSSI],
  paymentMethods: [],
  paymentTerms: [],
  warehouses: [],
  workorders: [],
};

function detailOf(
  kind: 'request' | 'quote',
  header: Record<string, unknown>,
  extra: Record<string, unknown> = {},
): PurchaseDetail {
  const h = { id: 7, version: 1, status: 'SUBMITTED', number: 'RDA-2026.0007', ...header };
  return {
    header: h,
    lines: [],
    allowed_statuses: [],
    editable: false,
    reply: { [kind]: h, lines: [], allowed_statuses: [], editable: false, ...extra },
  };
}

afterEach(() => vi.unstubAllGlobals());

describe('detail buttons', () => {
  it.each([
    ['an approver on an approvable request', ['purchasing.request.approve'], true, true],
    ['a user without the approve permission', ['purchasing.request.read'], true, false],
    [
      'an approver on a request not awaiting approval',
      ['purchasing.request.approve'],
      false,
      false,
    ],
  ])('%s', (_name, permissions, approvable, shown) => {
    const user = signInAs(permissions);
    const detail = detailOf('request', {}, { approvable });
    expect(detailButtons(REQUEST, detail, user).approve).toBe(shown);
  });

  it('orders directly only approved requests, and quotes only live ones', () => {
    const user = signInAs(['purchasing.purchaseorder.create', 'purchasing.quote.create']);
    const on = (status: string, deleted = false) =>
      detailButtons(REQUEST, detailOf('request', { status, deleted }), user);
    expect(on('SUBMITTED').orderDirectly).toBe(false);
    expect(on('APPROVED').orderDirectly).toBe(true);
    expect(on('ORDERED').orderDirectly).toBe(false);
    expect(on('REJECTED').requestQuote).toBe(false);
    expect(on('APPROVED', true).requestQuote).toBe(false);
    const quote = (status: string) =>
      detailButtons(QUOTE, detailOf('quote', { status }), user).orderFromQuote;
    expect(quote('RECEIVED')).toBe(true);
    expect(quote('REJECTED')).toBe(false);
  });
});

describe('purchase lines', () => {
  it('sends an empty price, rate and date as null, without sales links', () => {
    const body = purchaseLineBody({ ...newPurchaseLine(), description: 'Guarnizione' });
    expect(body).toMatchObject({
      unit_price: null,
      vat_rate: null,
      needed_by: null,
      unit_of_measure: 'PZ',
      quantity: '1',
      item_id: null,
    });
    expect(body).not.toHaveProperty('price_list_item_id');
    expect(body).not.toHaveProperty('workorder_component_id');
  });

  it.each([
    ['kg', 'KG'],
    [null, 'PZ'],
    ['', 'PZ'],
  ])('takes an item with unit %j as %j at its cost', (symbol, unit) => {
    const hit = purchaseItemHit({
      id: 3,
      internal_code: 'ITM-3',
      name: 'Olio',
      total_stock: '4',
      // Three decimals: shown with a point it would read back as 1250.
      unit_cost: '1.250',
      um_symbol: symbol,
    });
    expect(hit.apply(newPurchaseLine())).toMatchObject({
      item_id: '3',
      description: 'Olio',
      line_type: 'COMPONENT',
      unit_price: '1,250',
      unit_of_measure: unit,
    });
  });

  it('turns every "#" and "/" of a number into "-" for its file name', () => {
    expect(purchaseFileName('ODA-2026/0001#2')).toBe('ODA-2026-0001-2.pdf');
  });
});

describe('supplier profile', () => {
  it('starts a supplier without profile at 0 days, STANDARD, active; sends an empty lead time as 0', () => {
    const form = profileForm(ROSSI);
    expect(form).toMatchObject({ default_vat_regime: 'STANDARD', is_active: true });
    expect(profileForm({ ...ROSSI, lead_time_days: null }).lead_time_days).toBe('0');
    expect(profileBody({ ...form, lead_time_days: '' })).toMatchObject({
      lead_time_days: 0,
      payment_method_id: null,
    });
  });
});

const COMPARISON: Comparison = {
  quotes: [
    { id: 1, supplier_name: 'Alfa', number: 'OFF-1', status: 'RECEIVED' },
    { id: 2, supplier_name: 'Beta', number: 'OFF-2', status: 'ACCEPTED' },
  ],
  rows: [
    { description: 'Cuscinetto', quantity: '2', offers: [['10', '20'], null] },
    { description: 'Cinghia', quantity: '1', offers: [null, ['5', '5']] },
  ],
  totals: ['20', '5'],
  cheapest: 1,
};

describe('quote comparison', () => {
  it('shows the second amount with the first in parentheses, "—" for a missing offer', () => {
    const view = comparisonView(COMPARISON, CHOICES.quote_statuses);
    expect(view.columns.map((c) => c.caption)).toEqual(['OFF-1 · Ricevuta', 'OFF-2 · Accettata']);
    expect(view.rows[0]?.cells[1]).toBeNull();
    render(
      <ComparisonTable
        comparison={COMPARISON}
        statuses={CHOICES.quote_statuses}
        onOpen={() => undefined}
      />,
    );
    const row = screen.getByRole('row', { name: /Cuscinetto/ });
    expect(row.textContent).toContain('(10,00');
    expect(row.textContent).toContain('—');
  });

  it('marks the cheapest column green with a star, and none when there is no cheapest', () => {
    const { rerender } = render(
      <ComparisonTable
        comparison={COMPARISON}
        statuses={CHOICES.quote_statuses}
        onOpen={() => undefined}
      />,
    );
    const totals = screen.getByRole('row', { name: /Totale imponibile/ });
    expect(totals.textContent).toContain('★');
    expect(screen.getByRole('columnheader', { name: /Beta/ }).className).toContain('pu-cheapest');
    expect(screen.getByRole('columnheader', { name: /Alfa/ }).className).not.toContain(
      'pu-cheapest',
    );
    rerender(
      <ComparisonTable
        comparison={{ ...COMPARISON, cheapest: null }}
        statuses={CHOICES.quote_statuses}
        onOpen={() => undefined}
      />,
    );
    expect(screen.getByRole('row', { name: /Totale imponibile/ }).textContent).not.toContain('★');
  });
});

function showRequest(extra: Record<string, unknown>, status = 'SUBMITTED') {
  const header = { id: 7, version: 1, status, number: 'RDA-2026.0007', title: 'Ricambi' };
  const server = stubServer({
    'GET /purchasing/requests/7': ok({
      request: header,
      lines: [],
      allowed_statuses: [],
      editable: false,
      quotes: [],
      ...extra,
    }),
    'POST /purchasing/requests/7/approve': ok({}),
    'POST /purchasing/requests/7/reject': ok({}),
    'POST /purchasing/orders/from-request/7': ok({ order: { id: 90, number: 'ODA-1' } }),
    'GET /purchasing/suppliers': ok([ROSSI]),
  });
  const onOpen = vi.fn();
  render(
    <PurchaseView
      kind={REQUEST}
      id={7}
      choices={CHOICES}
      lookups={LOOKUPS}
      onOpen={onOpen}
      onChanged={() => undefined}
    />,
  );
  return { server, onOpen };
}

describe('request approval', () => {
  it('approves with an optional note, and sends nothing when the dialog is cancelled', async () => {
    signInAs(['purchasing.request.read', 'purchasing.request.approve']);
    const { server } = showRequest({ approvable: true });
    fireEvent.click(await screen.findByRole('button', { name: 'Approva' }));
    let dialog = await screen.findByRole('dialog', {
      name: 'Approvare la richiesta RDA-2026.0007?',
    });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Annulla' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(server.routes('POST /purchasing/requests/7/approve')).toHaveLength(0);

    fireEvent.click(screen.getByRole('button', { name: 'Approva' }));
    dialog = await screen.findByRole('dialog', { name: 'Approvare la richiesta RDA-2026.0007?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Approva' }));
    expect(await screen.findByText('Richiesta approvata.')).toBeTruthy();
    expect(server.routes('POST /purchasing/requests/7/approve')[0]?.body).toEqual({ notes: '' });
  });

  it('rejects only with a reason', async () => {
    signInAs(['purchasing.request.read', 'purchasing.request.approve']);
    const { server } = showRequest({ approvable: true });
    fireEvent.click(await screen.findByRole('button', { name: 'Rifiuta' }));
    const dialog = await screen.findByRole('dialog', {
      name: 'Rifiutare la richiesta RDA-2026.0007?',
    });
    const field = within(dialog).getByLabelText(/Motivazione del rifiuto/);
    const confirm = within(dialog).getByRole('button', { name: 'Rifiuta' });
    fireEvent.change(field, { target: { value: '  ' } });
    expect(confirm).toBeDisabled();
    fireEvent.change(field, { target: { value: ' Budget esaurito ' } });
    fireEvent.click(confirm);
    expect(await screen.findByText('Richiesta rifiutata.')).toBeTruthy();
    expect(server.routes('POST /purchasing/requests/7/reject')[0]?.body).toEqual({
      notes: 'Budget esaurito',
    });
  });

  it('offers no approval without the permission', async () => {
    signInAs(['purchasing.request.read']);
    showRequest({ approvable: true });
    await screen.findByText('Ricambi');
    expect(screen.queryByRole('button', { name: 'Approva' })).toBeNull();
  });

  it('orders directly from the supplier picked in its dialog, and not before one is picked', async () => {
    signInAs(['purchasing.request.read', 'purchasing.purchaseorder.create']);
    const { server, onOpen } = showRequest({}, 'APPROVED');
    fireEvent.click(await screen.findByRole('button', { name: 'Ordina direttamente' }));
    const dialog = await screen.findByRole('dialog', { name: 'Ordina direttamente RDA-2026.0007' });
    const confirm = within(dialog).getByRole('button', { name: 'Crea ordine' });
    expect(confirm).toBeDisabled();
    const picker = within(dialog).getByRole('combobox', { name: 'Fornitore' });
    await within(picker).findByRole('option', { name: /Rossi Forniture/ });
    fireEvent.change(picker, { target: { value: '41' } });
    fireEvent.click(confirm);
    // The new order opens with the message of what made it.
    await waitFor(() =>
      expect(onOpen).toHaveBeenCalledWith('order', 90, {
        ok: true,
        text: 'Ordine creato dalla richiesta.',
      }),
    );
    expect(server.routes('POST /purchasing/orders/from-request/7')[0]?.body).toEqual({
      supplier_resource_id: 41,
    });
  });
});

describe('header form', () => {
  it('leaves the copy to the server after choosing a supplier, and says so until saved', async () => {
    signInAs(['purchasing.purchaseorder.create']);
    const created = { id: 5, version: 1, status: 'DRAFT', number: 'ODA-5' };
    const server = stubServer({
      'POST /purchasing/orders': ok({ order: created, lines: [], allowed_statuses: [] }),
    });
    render(
      <PurchaseHeaderForm
        kind={ORDER}
        choices={CHOICES}
        lookups={LOOKUPS}
        detail={null}
        onSaved={() => undefined}
      />,
    );
    const form = screen.getByRole('form', { name: "Nuovo ordine d'acquisto" });
    fireEvent.change(within(form).getByLabelText('Titolo *'), { target: { value: 'Ricambi' } });
    fireEvent.change(within(form).getByLabelText('Ragione sociale'), { target: { value: 'X' } });
    fireEvent.change(within(form).getByLabelText('Anagrafica (risorsa Supplier)'), {
      target: { value: '41' },
    });
    expect(within(form).getByLabelText<HTMLInputElement>('Ragione sociale').value).toBe('');
    expect(
      within(form).getByText('I dati di Rossi Forniture verranno copiati al salvataggio.'),
    ).toBeTruthy();
    fireEvent.click(within(form).getByRole('button', { name: 'Crea' }));
    await waitFor(() => expect(server.routes('POST /purchasing/orders')).toHaveLength(1));
    expect(server.routes('POST /purchasing/orders')[0]?.body).toMatchObject({
      supplier_resource_id: 41,
      supplier_name: '',
      supplier_city: 'Brescia',
      supplier_vat: '01234567890',
    });

    fireEvent.change(within(form).getByLabelText('Ragione sociale'), {
      target: { value: 'Rossi S.r.l.' },
    });
    // A name typed after the choice is sent; the server copies the record over it all the same.
    expect(within(form).getByText(/verranno copiati al salvataggio/)).toBeTruthy();
    fireEvent.click(within(form).getByRole('button', { name: 'Crea' }));
    await waitFor(() => expect(server.routes('POST /purchasing/orders')).toHaveLength(2));
    expect(server.routes('POST /purchasing/orders')[1]?.body).toMatchObject({
      supplier_resource_id: 41,
      supplier_name: 'Rossi S.r.l.',
    });
  });
});
