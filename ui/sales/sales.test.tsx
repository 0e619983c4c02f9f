import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { queryString } from '../core/api';
import { stubServer, type Route } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import { ORDER, QUOTE, type SalesChoices, type SalesHeader } from './api';
import { listParams, orderQuestions } from './rules';
import { addDays } from '../core/business-documents/kind';
import { HeaderForm } from './HeaderForm';
import { SalesScreen } from './SalesScreen';
import { WorkOrderLinesDialog } from './WorkOrderLinesDialog';
import { LinkedSalesDocuments } from './workorder-links';

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const CHOICES: SalesChoices = {
  quote_statuses: [
    ['DRAFT', 'Bozza'],
    ['SENT', 'Inviato'],
    ['CANCELLED', 'Annullato'],
  ],
  sales_order_statuses: [
    ['CONFIRMED', 'Confermato'],
    ['COMPLETED', 'Completato'],
    ['CANCELLED', 'Annullato'],
  ],
  sales_order_extra_statuses: [
    ['BLOCKED', 'Bloccato'],
    ['SHIPPING', 'In spedizione'],
    ['CANCELLED', 'Annullato'],
    ['DELETED', 'Eliminato'],
  ],
  line_types: [
    ['MANUAL', 'Manuale'],
    ['DESCRIPTION', 'Descrizione'],
  ],
  vat_rates: [['22', 'Ordinaria']],
  vat_regimes: [['STANDARD', 'Ordinario']],
};

const FILTER = { q: '', status: [], extra: [], deleted: false, latest: false };

describe('list query', () => {
  it.each([
    [
      'a quote list as it opens',
      QUOTE,
      { latest: true },
      'exclude_status=CANCELLED&limit=300&only_latest=true',
    ],
    [
      'an order list without added-status filter',
      ORDER,
      {},
      'exclude_status=CANCELLED&limit=300&exclude_extra_status=CANCELLED',
    ],
    [
      'orders without added statuses, with the deleted ones',
      ORDER,
      { extra: ['NONE'], deleted: true },
      'exclude_status=CANCELLED&include_deleted=true&limit=300&extra_status=NONE',
    ],
    [
      'chosen statuses of every quote revision',
      QUOTE,
      { status: ['DRAFT', 'SENT'], q: 'pompa' },
      'q=pompa&status=DRAFT%2CSENT&limit=300',
    ],
  ])('%s', (_name, kind, filter, expected) => {
    const statuses = kind === QUOTE ? CHOICES.quote_statuses : CHOICES.sales_order_statuses;
    expect(queryString(listParams(kind, statuses, { ...FILTER, ...filter }))).toBe(`?${expected}`);
  });

  it('leaves out the exclusion when the kind has no cancelled status', () => {
    expect(queryString(listParams(QUOTE, [['DRAFT', 'Bozza']], FILTER))).toBe('?limit=300');
  });
});

describe('completing an order', () => {
  const ask = (confirm: boolean, answer: string | null) => ({
    confirm: vi.fn(async () => confirm),
    text: vi.fn(async () => null),
    pick: vi.fn(async () => answer),
  });

  it.each([
    ['unloads from the warehouse picked', true, true, '3', { stock_out: true, warehouse_id: 3 }],
    ['sends nothing when the warehouse question is cancelled', true, true, null, null],
    ['completes without stock when declined', true, false, '3', {}],
    ['does not ask a user who may not move stock', false, true, '3', {}],
  ])('%s', async (_name, canMove, accept, answer, expected) => {
    const questions = ask(accept, answer);
    expect(await orderQuestions(canMove)('COMPLETED', questions)).toEqual(expected);
    expect(questions.confirm).toHaveBeenCalledTimes(canMove ? 1 : 0);
    expect(questions.pick).toHaveBeenCalledTimes(canMove && accept ? 1 : 0);
  });

  it('asks nothing for other moves', async () => {
    const questions = ask(true, '3');
    expect(await orderQuestions(true)('IN_PROGRESS', questions)).toEqual({});
    expect(questions.confirm).not.toHaveBeenCalled();
  });
});

const QUOTE_ROW: SalesHeader = {
  id: 5,
  version: 3,
  status: 'DRAFT',
  quote_number: 'QT-2026.0005',
  title: 'Revisione pompe',
  customer_name: 'Officine Rossi',
  issue_date: '2026-03-02',
  subtotal: '100',
  vat_amount: '22',
  total_with_vat: '122',
  deleted: false,
};

function quoteDetail(over: Partial<SalesHeader> = {}) {
  return {
    quote: { ...QUOTE_ROW, ...over },
    lines: [],
    allowed_statuses: ['SENT', 'CANCELLED'],
    editable: true,
    revisions: [],
  };
}

function serve(routes: Record<string, Route>) {
  return stubServer({
    'GET /sales/choices': ok(CHOICES),
    'GET /asset/resources': ok([]),
    ...routes,
  });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('sales screen', () => {
  it('opens on the latest quotes without the cancelled ones, and shows one with its totals', async () => {
    signInAs(['sales.quote.read', 'sales.quote.update']);
    const server = serve({
      'GET /sales/quotes': ok([QUOTE_ROW]),
      'GET /sales/quotes/5': ok(quoteDetail()),
    });
    render(<SalesScreen />);
    const row = await screen.findByRole('button', { name: /QT-2026\.0005/ });
    const asked = server.routes('GET /sales/quotes')[0]!.url.searchParams;
    expect(Object.fromEntries(asked)).toMatchObject({
      exclude_status: 'CANCELLED',
      only_latest: 'true',
      limit: '300',
    });
    expect(screen.getByRole('button', { name: 'Stato' })).toHaveTextContent(
      'Stati: tutti tranne Annullato',
    );
    fireEvent.click(row);
    const detail = await screen.findByRole('article', { name: 'QT-2026.0005' });
    expect(detail).toHaveTextContent(/Imponibile\s*100,00\s*€/);
    expect(within(detail).getByRole('button', { name: 'Segna inviato' })).toBeInTheDocument();
    expect(within(detail).getByRole('tab', { name: 'Righe (0)' })).toHaveAttribute(
      'aria-selected',
      'true',
    );
    // Without the create permissions there is nothing to convert into.
    expect(within(detail).queryByRole('button', { name: 'Crea ordine' })).toBeNull();
  });

  it('on a refused status change shows the message and loads the document again', async () => {
    signInAs(['sales.quote.read', 'sales.quote.update']);
    const server = serve({
      'GET /sales/quotes': ok([QUOTE_ROW]),
      'GET /sales/quotes/5': ok(quoteDetail()),
      'POST /sales/quotes/5/status/SENT': () => ({
        status: 409,
        body: { error: 'conflict', message: 'Il preventivo è cambiato nel frattempo.' },
      }),
    });
    render(<SalesScreen />);
    fireEvent.click(await screen.findByRole('button', { name: /QT-2026\.0005/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Segna inviato' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Il preventivo è cambiato nel frattempo.',
    );
    await waitFor(() => expect(server.routes('GET /sales/quotes/5')).toHaveLength(2));
  });

  it('on an order cancelled by its added status offers only to take that off', async () => {
    signInAs(['sales.salesorder.read', 'sales.salesorder.update']);
    const order: SalesHeader = {
      id: 8,
      version: 2,
      status: 'CONFIRMED',
      order_number: 'SO-2026.0008',
      title: 'Ricambi',
      customer_name: 'Officine Rossi',
      deleted: false,
      extra_statuses: ['CANCELLED'],
      extra_status_notes: { CANCELLED: { note: 'Ritirato', set_by: 'ada', set_at: null } },
    };
    serve({
      'GET /sales/orders': ok([order]),
      'GET /sales/orders/8': ok({
        order,
        lines: [],
        allowed_statuses: [],
        allowed_extra_statuses: ['BLOCKED', 'SHIPPING'],
        editable: false,
      }),
    });
    localStorage.clear();
    render(<SalesScreen />);
    fireEvent.click(await screen.findByRole('button', { name: /SO-2026\.0008/ }));
    const extras = await screen.findByRole('group', { name: 'Stati aggiunti' });
    expect(within(extras).getByRole('button', { name: '+ Bloccato' })).toBeDisabled();
    expect(within(extras).getByRole('button', { name: '+ In spedizione' })).toBeDisabled();
    const cancelled = within(extras).getByRole('button', { name: '✓ Annullato' });
    expect(cancelled).toHaveAttribute('title', 'Ritirato');
    fireEvent.click(cancelled);
    const dialog = screen.getByRole('dialog', { name: 'Stato aggiunto: Annullato' });
    expect(within(dialog).getByRole('button', { name: 'Togli Annullato' })).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: 'Aggiorna nota' })).toBeInTheDocument();
  });
});

describe('lines from work orders', () => {
  it('preselects nothing already in the document, and adds nothing then', async () => {
    signInAs([]);
    serve({
      'GET /workorder/workorders': ok([{ id: 3, number: 'WO-3', title: 'Pompe' }]),
      'GET /workorder/workorders/3': ok({
        workorder: { id: 3, number: 'WO-3', title: 'Pompe' },
        components: [
          {
            id: 30,
            procurement: 'PRODUCE',
            item_name: 'Girante',
            item_internal_code: 'G1',
            description: '',
            quantity_required: '2',
            um_symbol: 'pz',
            unit_selling_price: '15',
          },
          {
            id: 31,
            procurement: 'BUY',
            item_name: 'Guarnizione',
            item_internal_code: 'G2',
            description: '',
            quantity_required: '1',
            um_symbol: 'pz',
            unit_selling_price: '3',
          },
        ],
        services: [],
      }),
    });
    render(
      <WorkOrderLinesDialog
        workorderId={3}
        lines={[
          {
            id: 1,
            version: 1,
            sequence: 1,
            line_type: 'MANUAL',
            description: 'Girante',
            workorder_component_id: 30,
          },
        ]}
        onSend={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    const block = await screen.findByRole('region', { name: 'WO-3' });
    expect(within(block).getByText('già inserito')).toBeInTheDocument();
    // The bought component is listed only on request, and then only shown, not chosen.
    expect(within(block).queryByText('Guarnizione')).toBeNull();
    expect(screen.getByRole('button', { name: 'Aggiungi 0 righe' })).toBeDisabled();
    fireEvent.click(screen.getByLabelText(/mostra anche componenti da acquistare/));
    expect(within(block).getByText('Guarnizione')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Aggiungi 0 righe' })).toBeDisabled();
    fireEvent.click(within(block).getByText('Girante'));
    expect(screen.getByRole('button', { name: 'Aggiungi 1 righe' })).toBeEnabled();
  });
});

describe('header form', () => {
  const LOOKUPS = {
    customers: [
      {
        id: 4,
        name: 'Officine',
        lastname: 'Rossi',
        cf_piva: '12345678901',
        city: 'Brescia',
        country: '',
      },
    ],
    paymentMethods: [],
    paymentTerms: [{ id: 2, name: 'Bonifico', days: 30, end_of_month: true, is_active: true }],
    templates: [],
    workorders: [],
  };

  it('takes a customer whole, keeps the typed copy when set back to manual, and sends it', async () => {
    signInAs(['sales.quote.create']);
    const server = serve({
      'POST /sales/quotes': (body) => ({
        status: 201,
        body: quoteDetail(body as Partial<SalesHeader>),
      }),
    });
    const saved = vi.fn();
    render(
      <HeaderForm
        kind={QUOTE}
        choices={CHOICES}
        lookups={LOOKUPS}
        detail={null}
        editable
        onSaved={saved}
      />,
    );
    const form = screen.getByRole('form', { name: 'Nuovo preventivo' });
    fireEvent.change(within(form).getByLabelText('Titolo *'), { target: { value: 'Pompe' } });
    fireEvent.change(within(form).getByLabelText('Anagrafica (risorsa Company)'), {
      target: { value: '4' },
    });
    expect(within(form).getByLabelText('Ragione sociale *')).toHaveValue('Officine Rossi');
    expect(within(form).getByLabelText('Nazione')).toHaveValue('IT');
    // What the picker could not read the server copies, and the form says so.
    expect(
      within(form).getByText(
        'Al salvataggio i dati del cliente vengono copiati dalla sua anagrafica.',
      ),
    ).toBeInTheDocument();
    fireEvent.change(within(form).getByLabelText('Comune'), { target: { value: 'Brescia 2' } });
    fireEvent.change(within(form).getByLabelText('Anagrafica (risorsa Company)'), {
      target: { value: '' },
    });
    expect(
      within(within(form).getByLabelText('Termine di pagamento')).getByRole('option', {
        name: 'Bonifico (30 gg FM)',
      }),
    ).toBeInTheDocument();
    fireEvent.click(within(form).getByRole('button', { name: 'Crea' }));
    await waitFor(() => expect(saved).toHaveBeenCalled());
    expect(server.routes('POST /sales/quotes')[0]!.body).toMatchObject({
      title: 'Pompe',
      customer_resource_id: null,
      customer_name: 'Officine Rossi',
      customer_city: 'Brescia 2',
      customer_vat: '12345678901',
      customer_fiscal_code: '12345678901',
      payment_term_id: null,
      template_id: null,
      vat_regime: null,
      validity_date: null,
    });
  });

  it('counts the validity from today when the issue date is cleared', () => {
    signInAs(['sales.quote.create']);
    render(
      <HeaderForm
        kind={QUOTE}
        choices={CHOICES}
        lookups={LOOKUPS}
        detail={null}
        editable
        onSaved={vi.fn()}
      />,
    );
    fireEvent.change(screen.getByLabelText('Emissione'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: '30 gg' }));
    expect(screen.getByLabelText('Validità')).toHaveValue(addDays('', 30));
  });
});

describe("a work order's sales documents", () => {
  it('lists its quotes, leaves out orders when there are none, and says when a list fails', async () => {
    signInAs(['sales.quote.read', 'sales.salesorder.read']);
    const server = serve({
      'GET /sales/quotes': ok([QUOTE_ROW]),
      'GET /sales/orders': ok([]),
    });
    const { unmount } = render(
      <LinkedSalesDocuments
        workorder={{ id: 3, number: 'WO-3', title: 'Pompe' }}
        onMessage={vi.fn()}
      />,
    );
    const quotes = await screen.findByRole('region', { name: 'Preventivi' });
    expect(within(quotes).getByRole('heading')).toHaveTextContent('Preventivi (1)');
    expect(within(quotes).getByRole('button', { name: 'QT-2026.0005' })).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Ordini di vendita' })).toBeNull();
    expect(server.routes('GET /sales/quotes')[0]!.url.searchParams.get('workorder_id')).toBe('3');
    unmount();

    serve({
      'GET /sales/quotes': ok([QUOTE_ROW]),
      'GET /sales/orders': () => ({ status: 500, body: { error: 'internal', message: 'Guasto.' } }),
    });
    render(
      <LinkedSalesDocuments
        workorder={{ id: 4, number: 'WO-4', title: 'Valvole' }}
        onMessage={vi.fn()}
      />,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('Guasto.');
  });
});
