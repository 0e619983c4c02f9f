import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import type { Item, Location, StockRow, WarehouseChoices } from './api';
import { Items } from './Items';
import { StockView } from './StockView';
import { WarehouseScreen } from './WarehouseScreen';

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const CHOICES: WarehouseChoices = {
  movement_types: [
    ['IN', 'Carico'],
    ['OUT', 'Scarico'],
    ['TRANSFER', 'Trasferimento'],
    ['ADJUSTMENT', 'Rettifica'],
  ],
  reference_types: ['MANUAL', 'WORKORDER'],
  item_types: [
    ['STOCK', 'A magazzino'],
    ['NON_STOCK', 'Non a magazzino'],
  ],
  expense_types: [
    ['OPEX', 'OPEX'],
    ['CAPEX', 'CAPEX'],
  ],
  warehouse_roles: [['STORAGE', 'Stoccaggio']],
};

const WAREHOUSES = [
  {
    id: 1,
    version: 1,
    name: 'Centrale',
    warehouse_role: 'STORAGE',
    description: '',
    is_active: true,
  },
  {
    id: 2,
    version: 1,
    name: 'Cantiere',
    warehouse_role: 'STORAGE',
    description: '',
    is_active: true,
  },
];

function item(over: Partial<Item>): Item {
  return {
    id: 5,
    version: 3,
    warehouse_id: 1,
    warehouse_name: 'Centrale',
    internal_code: 'ITM_SKF-CUS_00001',
    name: 'Cuscinetto 6204',
    description: '',
    item_type: 'STOCK',
    expense_type: 'OPEX',
    unit_of_measure_id: 1,
    um_symbol: 'pz',
    category_id: null,
    category_name: null,
    manufacturer: 'SKF',
    manufacturer_part_number: '6204-2RS',
    barcode: '',
    unit_cost: '4.5',
    store_strategy: 'FIFO',
    minimum_stock_level: '0',
    reorder_point: '10',
    reorder_quantity: '20',
    reorder_check_enabled: true,
    notes: '',
    is_active: true,
    total_stock: '3',
    needs_reorder: true,
    ...over,
  };
}

function location(id: number, coordinates: string, over: Partial<Location> = {}): Location {
  return {
    id,
    version: 1,
    warehouse_id: 1,
    warehouse_name: 'Centrale',
    aisle: '',
    bin: '',
    level: '',
    coordinates,
    barcode: '',
    notes: '',
    is_active: true,
    allow_mixed: false,
    occupant_item_ids: [],
    stock_rows: 0,
    ...over,
  };
}

const ROW: StockRow = {
  id: 40,
  version: 2,
  item_id: 5,
  item_internal_code: 'ITM_SKF-CUS_00001',
  item_name: 'Cuscinetto 6204',
  item_type: 'STOCK',
  warehouse_id: 1,
  warehouse_name: 'Centrale',
  warehouse_location_id: 11,
  coordinates: 'A-01',
  quantity: '3',
  unit_cost: '4.5',
  value: '13.5',
  lot_id: null,
  lot_number: null,
  is_default: true,
  is_active: true,
  notes: '',
};

const LOOKUPS: Record<string, Route> = {
  'GET /warehouse/warehouses': ok(WAREHOUSES),
  'GET /warehouse/categories': ok([]),
  'GET /asset/ums': ok([{ id: 1, symbol: 'pz' }]),
};

afterEach(() => {
  vi.restoreAllMocks();
});

describe('module', () => {
  it('shows only the tabs the user may open, the coded ones once the choices are there', async () => {
    stubServer({
      ...LOOKUPS,
      'GET /warehouse/choices': () => ({
        status: 500,
        body: { error: 'internal', message: 'Guasto.' },
      }),
      'GET /warehouse/locations': ok([]),
    });
    signInAs(['warehouse.stock.read', 'warehouse.location.read']);
    render(<WarehouseScreen />);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      'Giacenze',
      'Ubicazioni',
    ]);
    // Without choices the stock tab stays empty, with the reason.
    expect(await screen.findByRole('alert')).toHaveTextContent('Guasto.');
    fireEvent.click(screen.getByRole('tab', { name: 'Ubicazioni' }));
    expect(await screen.findByText('Nessuna ubicazione.')).toBeInTheDocument();
  });
});

describe('items', () => {
  it('lists, filters and shows an item; an inactive one without code cannot be moved', async () => {
    const lost = item({
      id: 6,
      internal_code: '',
      is_active: false,
      needs_reorder: false,
      name: 'Vecchia guarnizione',
    });
    const server = stubServer({
      ...LOOKUPS,
      'GET /warehouse/items': ok([item({}), lost]),
      'GET /warehouse/items/5': ok({ item: item({}), locations: [ROW] }),
      'GET /warehouse/items/6': ok({ item: lost, locations: [] }),
      'GET /warehouse/locations': ok([
        location(11, 'A-01', { occupant_item_ids: [5] }),
        location(12, 'A-02'),
        location(13, 'A-03', { allow_mixed: true, occupant_item_ids: [99] }),
        location(14, 'A-04', { occupant_item_ids: [99] }),
        location(15, 'A-05', { is_active: false }),
      ]),
    });
    signInAs([
      'warehouse.item.read',
      'warehouse.item.update',
      'warehouse.movement.create',
      'pdf.document.create',
    ]);
    render(<Items choices={CHOICES} />);
    const list = await screen.findByRole('list', { name: 'Articoli' });
    const rows = await within(list).findAllByRole('button');
    expect(rows[0]).toHaveTextContent('ITM_SKF-CUS_000013 pzCuscinetto 6204Centrale');
    expect(within(rows[0]!).getByText('3 pz')).toHaveClass('is-low');
    expect(rows[1]).toHaveTextContent('—');

    fireEvent.click(screen.getByRole('checkbox', { name: 'solo sotto riordino' }));
    await waitFor(() =>
      expect(
        server.routes('GET /warehouse/items').at(-1)?.url.searchParams.get('below_reorder'),
      ).toBe('true'),
    );

    fireEvent.click(rows[0]!);
    const detail = await screen.findByRole('article', { name: 'Cuscinetto 6204' });
    expect(within(detail).getByText('Centrale · STOCK · OPEX · SKF 6204-2RS')).toBeInTheDocument();
    expect(detail).toHaveTextContent('costo 4,50 € · riordino a 10 · DA RIORDINARE');
    expect(within(detail).getByRole('button', { name: 'Carico' })).toBeInTheDocument();
    expect(within(detail).getByRole('tab', { name: 'Giacenze (1)' })).toBeInTheDocument();
    // Placed only where it may go and is not already.
    const place = within(detail).getByRole('combobox', { name: 'Colloca in ubicazione' });
    await waitFor(() =>
      expect(
        within(place)
          .getAllByRole('option')
          .map((o) => o.textContent),
      ).toEqual(['Colloca in ubicazione…', 'A-02', 'A-03 (mista)']),
    );

    fireEvent.click(within(list).getAllByRole('button')[1]!);
    const other = await screen.findByRole('article', { name: 'Vecchia guarnizione' });
    expect(other).toHaveTextContent('senza codice');
    expect(within(other).queryByRole('button', { name: 'Carico' })).toBeNull();
    expect(within(other).queryByRole('button', { name: 'Rettifica' })).toBeNull();
    expect(other).toHaveTextContent(
      "Nessuna collocazione: il primo carico usera' l'ubicazione DEFAULT-01-A.",
    );
  });

  it('creates an item with decimals typed the Italian way and selects it', async () => {
    const created = item({ id: 9, name: 'Vite M6', unit_cost: '0.25' });
    const server = stubServer({
      ...LOOKUPS,
      'GET /warehouse/items': ok([]),
      'POST /warehouse/items': () => ({ status: 201, body: created }),
      'GET /warehouse/items/9': ok({ item: created, locations: [] }),
      'GET /warehouse/locations': ok([]),
    });
    signInAs(['warehouse.item.read', 'warehouse.item.create']);
    render(<Items choices={CHOICES} />);
    fireEvent.click(await screen.findByTitle('Nuovo articolo'));
    const form = await screen.findByRole('form', { name: 'Nuovo articolo' });
    await waitFor(() => expect(within(form).getByLabelText('Magazzino *')).toHaveValue('1'));
    fireEvent.change(within(form).getByLabelText('Nome *'), { target: { value: 'Vite M6' } });
    fireEvent.change(within(form).getByLabelText('Costo unitario'), { target: { value: '0,25' } });
    fireEvent.change(within(form).getByLabelText('Punto di riordino'), { target: { value: '' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Crea' }));

    expect(await screen.findByText('Articolo Vite M6 creato.')).toBeInTheDocument();
    expect(server.routes('POST /warehouse/items')[0]?.body).toMatchObject({
      name: 'Vite M6',
      warehouse_id: 1,
      category_id: null,
      unit_of_measure_id: null,
      item_type: 'STOCK',
      expense_type: 'OPEX',
      store_strategy: 'FIFO',
      unit_cost: '0.25',
      reorder_point: '0',
      is_active: true,
    });
    expect(await screen.findByRole('article', { name: 'Vite M6' })).toBeInTheDocument();
  });
});

describe('movement dialog from the stock view', () => {
  it('transfers inside the warehouse only to another accepting location, and keeps a refusal', async () => {
    let refuse = true;
    const server = stubServer({
      ...LOOKUPS,
      'GET /warehouse/stock': ok([ROW]),
      'GET /warehouse/locations': ok([
        location(11, 'A-01', { occupant_item_ids: [5] }),
        location(12, 'A-02'),
        location(13, 'A-03', { occupant_item_ids: [99] }),
      ]),
      'POST /warehouse/movements': () =>
        refuse
          ? {
              status: 409,
              body: { error: 'conflict', message: 'Giacenza insufficiente: disponibili 3 pz.' },
            }
          : { status: 201, body: { id: 1, number: 'MOV-2026.000001' } },
    });
    signInAs(['warehouse.stock.read', 'warehouse.movement.create']);
    render(<StockView choices={CHOICES} />);
    expect(await screen.findByText('Totale')).toBeInTheDocument();
    expect(screen.getByText('13,50 €', { selector: 'tfoot td' })).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: 'Trasferisci' }));
    const dialog = await screen.findByRole('dialog', {
      name: 'Trasferimento — ITM_SKF-CUS_00001',
    });
    expect(within(dialog).getByLabelText('Magazzino')).toBeDisabled();
    const destination = within(dialog).getByLabelText('Ubicazione destinazione *');
    await waitFor(() =>
      expect(
        within(destination)
          .getAllByRole('option')
          .map((o) => o.textContent),
      ).toEqual(['— seleziona —', 'A-02 (libera)']),
    );
    fireEvent.change(within(dialog).getByLabelText('Quantità'), { target: { value: '4' } });
    const registerButton = within(dialog).getByRole('button', { name: 'Registra' });
    expect(registerButton).toBeDisabled();
    fireEvent.change(destination, { target: { value: '12' } });
    expect(registerButton).toBeEnabled();

    fireEvent.click(registerButton);
    expect(await within(dialog).findByRole('alert')).toHaveTextContent(
      'Giacenza insufficiente: disponibili 3 pz.',
    );
    expect(server.routes('POST /warehouse/movements')[0]?.body).toEqual({
      warehouse_id: 1,
      item_id: 5,
      movement_type: 'TRANSFER',
      quantity: '4',
      location_id: 40,
      warehouse_location_id: null,
      destination_warehouse_id: 1,
      destination_warehouse_location_id: 12,
      reference_number: '',
      notes: '',
    });

    refuse = false;
    fireEvent.change(within(dialog).getByLabelText('Quantità'), { target: { value: '2,5' } });
    fireEvent.click(registerButton);
    expect(await screen.findByText('Movimento MOV-2026.000001 registrato.')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(server.routes('POST /warehouse/movements')[1]?.body).toMatchObject({ quantity: '2.5' });
  });
});
