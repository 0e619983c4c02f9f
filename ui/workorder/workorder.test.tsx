import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import type { Component, WorkOrder, WorkOrderChoices, WorkOrderDetail } from './api';
import { WorkOrderScreen } from './WorkOrderScreen';

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const CHOICES: WorkOrderChoices = {
  statuses: [
    ['DRAFT', 'Bozza'],
    ['PLANNED', 'Pianificato'],
    ['IN_EXECUTION', 'Esecuzione'],
    ['COMPLETED', 'Completato'],
  ],
  extra_statuses: [
    ['BLOCKED', 'Bloccato'],
    ['CANCELLED', 'Annullato'],
    ['DELETED', 'Eliminato'],
  ],
  workorder_types: [['MAINTENANCE', 'Manutenzione', 2]],
  priorities: [['MEDIUM', 'Media']],
  maintenance_types: [['CORRECTIVE', 'Correttiva']],
};

const WO = {
  id: 7,
  version: 4,
  number: 'WO#2-2026-00007',
  title: 'Cinghia',
  status: 'IN_EXECUTION',
  workorder_type: 'MAINTENANCE',
  maintenance_type: 'CORRECTIVE',
  priority: 'MEDIUM',
  asset_location_id: 3,
  wbs: '',
  request_notes: '',
  planning_notes: '',
  execution_notes: '',
  closing_notes: '',
  description: '',
  stock_movements_enabled: true,
} as WorkOrder;

const BELT: Component = {
  id: 11,
  version: 1,
  procurement: 'BUY',
  item_id: 9,
  item_internal_code: 'C1',
  item_name: 'Cinghia',
  item_type: 'STOCK',
  item_stock: 10,
  item_unit_cost: 4,
  um_symbol: 'pz',
  description: '',
  detailed_description: '',
  supplier_id: null,
  supplier_name: null,
  quantity_required: 3,
  quantity_used: 0,
  unit_cost: null,
  unit_selling_price: 0,
  reference_id: null,
  notes: '',
};

function detailOf(
  over: Partial<WorkOrder> = {},
  transitions = ['COMPLETED', 'PLANNED'],
): WorkOrderDetail {
  return {
    workorder: { ...WO, ...over },
    total_cost: 12,
    total_selling_price: 0,
    total_profit: -12,
    allowed_transitions: transitions,
    allowed_extra_statuses: ['BLOCKED', 'CANCELLED', 'DELETED'],
    components: [BELT],
    services: [],
    stock_shortages: [],
    followups: [],
  };
}

function serve(extra: Record<string, Route> = {}) {
  return stubServer({
    'GET /workorder/choices': ok(CHOICES),
    'GET /workorder/workorders': ok([WO]),
    'GET /workorder/workorders/7': ok(detailOf()),
    'GET /asset/assets': ok([]),
    'GET /asset/resources': ok([]),
    ...extra,
  });
}

const ALL = [
  'workorder.workorder.read',
  'workorder.workorder.create',
  'workorder.workorder.update',
  'workorder.workorder.delete',
];

async function openDetail() {
  render(<WorkOrderScreen modules={[]} />);
  fireEvent.click(await screen.findByRole('button', { name: /WO#2-2026-00007/ }));
  return screen.findByRole('article', { name: 'WO#2-2026-00007' });
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('list', () => {
  it('asks without completed, cancelled and deleted work orders until a status is chosen', async () => {
    const server = serve();
    signInAs(ALL);
    render(<WorkOrderScreen modules={[]} />);
    await screen.findByRole('button', { name: /WO#2-2026-00007/ });
    expect(server.routes('GET /workorder/workorders')[0]!.url.search).toBe(
      '?exclude_status=COMPLETED&exclude_extra_status=CANCELLED%2CDELETED&limit=300&count=true',
    );

    fireEvent.click(screen.getByRole('button', { name: 'Stato' }));
    fireEvent.click(
      within(screen.getByRole('group', { name: 'Stato' })).getByLabelText('Completato'),
    );
    await waitFor(() => expect(server.routes('GET /workorder/workorders')).toHaveLength(2));
    const second = server.routes('GET /workorder/workorders')[1]!.url.searchParams;
    expect(second.get('status')).toBe('COMPLETED');
    expect(second.has('exclude_status')).toBe(false);
    expect(screen.getByRole('button', { name: 'Stato' })).toHaveTextContent('Completato');
  });
});

describe('detail', () => {
  it('offers the server transitions and a completed work order only read-only', async () => {
    serve({
      'GET /workorder/workorders/7': ok(detailOf({ status: 'COMPLETED' }, [])),
    });
    signInAs(ALL);
    const detail = await openDetail();
    expect(within(detail).queryByRole('button', { name: 'Completa' })).toBeNull();
    expect(within(detail).getByLabelText('Titolo')).toBeDisabled();
    expect(within(detail).queryByRole('button', { name: 'Salva' })).toBeNull();
    fireEvent.click(within(detail).getByRole('tab', { name: 'Acquisti (1)' }));
    expect(within(detail).queryByLabelText('Usata C1')).toBeNull();
    expect(within(detail).queryByRole('button', { name: 'Componente' })).toBeNull();
  });

  it('on a conflict shows the message and loads the detail again', async () => {
    const server = serve({
      'POST /workorder/workorders/7/transition/COMPLETED': () => ({
        status: 409,
        body: { error: 'conflict', message: 'Modificato da un altro utente.' },
      }),
    });
    signInAs(ALL);
    const detail = await openDetail();
    fireEvent.click(within(detail).getByRole('button', { name: 'Completa' }));
    expect(await within(detail).findByText('Modificato da un altro utente.')).toBeVisible();
    await waitFor(() => expect(server.routes('GET /workorder/workorders/7')).toHaveLength(2));
  });

  it('the used quantity is sent when it changed, not when the input is only left', async () => {
    const server = serve({
      'PUT /workorder/workorders/7/components/11': ok({}),
    });
    signInAs(ALL);
    const detail = await openDetail();
    fireEvent.click(within(detail).getByRole('tab', { name: 'Acquisti (1)' }));
    const used = within(detail).getByLabelText('Usata C1');
    fireEvent.blur(used);
    fireEvent.change(used, { target: { value: '2' } });
    fireEvent.blur(used);
    expect(
      await within(detail).findByText('Consumo registrato (movimento di magazzino creato).'),
    ).toBeVisible();
    const puts = server.routes('PUT /workorder/workorders/7/components/11');
    expect(puts).toHaveLength(1);
    expect(puts[0]!.body).toMatchObject({
      version: 1,
      item_id: 9,
      quantity_used: '2',
      unit_cost: null,
    });
  });

  it('the WBS dialog saves only a different WBS, and sends the stored record with it', async () => {
    const stored = detailOf({ wbs: 'WBS#A.1', wbs_code: 'WBS#A.1', title: 'Cinghia' });
    const server = serve({
      'GET /workorder/workorders/7': ok(stored),
      'PUT /workorder/workorders/7': ok({}),
    });
    signInAs(ALL);
    const detail = await openDetail();
    // Unsaved edits of the data form stay out of what the dialog sends.
    fireEvent.change(within(detail).getByLabelText('Titolo'), { target: { value: 'Altro' } });
    fireEvent.click(within(detail).getByRole('button', { name: 'Cambia WBS' }));
    const dialog = screen.getByRole('dialog', { name: 'Cambia WBS' });
    const save = within(dialog).getByRole('button', { name: 'Salva' });
    fireEvent.change(within(dialog).getByLabelText('Nuovo WBS'), {
      target: { value: ' wbs#a.1 ' },
    });
    expect(save).toBeDisabled();
    fireEvent.change(within(dialog).getByLabelText('Nuovo WBS'), {
      target: { value: ' WBS#B.2 ' },
    });
    fireEvent.click(save);
    expect(await within(detail).findByText('WBS cambiato.')).toBeVisible();
    expect(server.routes('PUT /workorder/workorders/7')[0]!.body).toMatchObject({
      version: 4,
      wbs: 'WBS#B.2',
      title: 'Cinghia',
      asset_location_id: 3,
    });
  });
});

describe('form', () => {
  it.each([
    [7, '— io (se registrato come persona) —'],
    [null, '—'],
  ])(
    'an empty requester reads as the user only when the user is a person (%s)',
    async (person, text) => {
      serve();
      signInAs(ALL, { resource_id: person });
      render(<WorkOrderScreen modules={[]} />);
      fireEvent.click(await screen.findByRole('button', { name: 'Nuovo' }));
      const requester = await screen.findByLabelText('Richiedente');
      expect(within(requester).getAllByRole('option')[0]).toHaveTextContent(text);
    },
  );
});
