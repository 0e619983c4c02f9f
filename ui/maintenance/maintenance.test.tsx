import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { useLive } from '../core/live';
import { signInAs } from '../core/test-session';
import type { WorkOrder, WorkOrderChoices, WorkOrderDetail } from '../workorder/api';
import type { Meter, Schedule, WorkRequest } from './api';
import { MetersPanel } from './Meters';
import { ReportsTab } from './Reports';
import { ScheduleForm } from './ScheduleForm';
import { isDue } from './scheduleRules';
import { SignaturePad } from './SignaturePad';
import { WorkOrderScreen } from '../workorder/WorkOrderScreen';
import { maintenance } from '.';

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const CHOICES: WorkOrderChoices = {
  statuses: [
    ['DRAFT', 'Bozza'],
    ['PLANNED', 'Pianificato'],
  ],
  extra_statuses: [['CANCELLED', 'Annullato']],
  workorder_types: [
    ['MAINTENANCE', 'Manutenzione', 2],
    ['PRODUCTION', 'Produzione', 1],
  ],
  priorities: [
    ['MEDIUM', 'Media'],
    ['HIGH', 'Alta'],
  ],
  maintenance_types: [
    ['PREVENTIVE', 'Preventiva'],
    ['CORRECTIVE', 'Correttiva'],
  ],
};

const REQUEST: WorkRequest = {
  id: 5,
  version: 2,
  number: 'RIC-2026-0005',
  status: 'OPEN',
  title: 'Perdita olio',
  description: 'Dalla guarnizione',
  workorder_type: 'MAINTENANCE',
  priority: 'HIGH',
  asset_location_id: 3,
  asset_code: 'EQ#XCV010101',
  asset_description: 'Pompa',
  asset_functional_location: 'FL#STB001.V101',
  requested_by_id: null,
  requested_by_name: null,
  requester_name: 'Spedizioni',
  created_by_username: 'ada',
  created_at: '2026-03-02T09:00:00Z',
  decided_by_username: null,
  decided_at: null,
  decision_notes: null,
  workorder_number: null,
  workorder_status: null,
};

afterEach(() => {
  vi.restoreAllMocks();
});

// The tabs load on first use; loaded here once, so that no test waits for the module.
beforeAll(async () => {
  await import('./tabs');
});

describe('requests', () => {
  function serve(extra: Record<string, Route> = {}) {
    return stubServer({
      'GET /workorder/choices': ok(CHOICES),
      'GET /workorder/requests': ok([REQUEST]),
      'GET /asset/assets': ok([]),
      'GET /asset/resources': ok([]),
      ...extra,
    });
  }

  it('converts a request with the decision body and reports the new work order', async () => {
    const server = serve({
      'POST /workorder/requests/5/convert': ok({
        workorder: { workorder: { number: 'WO#2-2026-00031' } },
      }),
      'GET /workorder/workorders': ok([]),
    });
    signInAs(['workorder.request.read', 'workorder.request.approve', 'workorder.workorder.read']);
    render(<WorkOrderScreen modules={[maintenance]} />);
    fireEvent.click(await screen.findByRole('tab', { name: 'Richieste' }));
    // Opening on the requests tab lists the open ones only.
    await screen.findByRole('button', { name: /RIC-2026-0005/ });
    expect(server.routes('GET /workorder/requests')[0]!.url.searchParams.get('status')).toBe(
      'OPEN',
    );
    fireEvent.click(screen.getByRole('button', { name: /RIC-2026-0005/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Trasforma in WorkOrder' }));
    const dialog = screen.getByRole('dialog', { name: 'Trasforma RIC-2026-0005 in WorkOrder' });
    expect(within(dialog).getByLabelText('Priorità')).toHaveValue('HIGH');
    fireEvent.change(within(dialog).getByLabelText('WBS di progetto'), {
      target: { value: ' WBS#001212.001 ' },
    });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Crea WorkOrder' }));

    expect(
      await screen.findByText('WorkOrder WO#2-2026-00031 creato dalla richiesta RIC-2026-0005.'),
    ).toBeInTheDocument();
    expect(server.routes('POST /workorder/requests/5/convert')[0]!.body).toEqual({
      maintenance_type: 'CORRECTIVE',
      planned_start_date: null,
      planned_end_date: null,
      priority: 'HIGH',
      wbs: 'WBS#001212.001',
      note: '',
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(server.routes('GET /workorder/requests')).toHaveLength(2));
    // The request leaves the list of open ones; the work order made stays one click away.
    fireEvent.click(screen.getByRole('button', { name: 'Apri il WorkOrder WO#2-2026-00031' }));
    await waitFor(() =>
      expect(server.routes('GET /workorder/workorders').at(-1)!.url.searchParams.get('q')).toBe(
        'WO#2-2026-00031',
      ),
    );
  });

  it('keeps a rejection without reason, or a failed one, inside its dialog', async () => {
    serve({
      'POST /workorder/requests/5/reject': () => ({
        status: 409,
        body: { error: 'conflict', message: 'La richiesta non è più aperta.' },
      }),
    });
    signInAs(['workorder.request.read', 'workorder.request.approve']);
    render(<WorkOrderScreen modules={[maintenance]} />);
    fireEvent.click(await screen.findByRole('button', { name: /RIC-2026-0005/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Rifiuta' }));
    const dialog = screen.getByRole('dialog', { name: 'Rifiuta la richiesta RIC-2026-0005' });
    const confirm = within(dialog).getByRole('button', { name: 'Rifiuta' });
    fireEvent.change(within(dialog).getByLabelText(/Motivo del rifiuto/), {
      target: { value: '   ' },
    });
    expect(confirm).toBeDisabled();
    fireEvent.change(within(dialog).getByLabelText(/Motivo del rifiuto/), {
      target: { value: 'Già in programma' },
    });
    fireEvent.click(confirm);
    expect(await within(dialog).findByText(/non è più aperta/)).toBeInTheDocument();
  });

  it('sends "solo le mie" as mine=true and leaves it out once unticked', async () => {
    const server = serve();
    signInAs(['workorder.request.read', 'workorder.request.create']);
    render(<WorkOrderScreen modules={[maintenance]} />);
    await screen.findByRole('button', { name: /RIC-2026-0005/ });
    const mine = screen.getByLabelText('solo le mie');
    fireEvent.click(mine);
    await waitFor(() => expect(server.routes('GET /workorder/requests')).toHaveLength(2));
    expect(server.routes('GET /workorder/requests')[1]!.url.searchParams.get('mine')).toBe('true');
    fireEvent.click(mine);
    await waitFor(() => expect(server.routes('GET /workorder/requests')).toHaveLength(3));
    expect(server.routes('GET /workorder/requests')[2]!.url.searchParams.has('mine')).toBe(false);

    // A new request cannot go without a title that says something.
    fireEvent.click(screen.getByRole('button', { name: 'Nuova richiesta' }));
    const dialog = screen.getByRole('dialog', { name: 'Nuova richiesta di WorkOrder' });
    fireEvent.change(within(dialog).getByLabelText(/Titolo/), { target: { value: '  ' } });
    expect(within(dialog).getByRole('button', { name: 'Invia richiesta' })).toBeDisabled();
  });
});

describe('schedule form', () => {
  it('sends a calendar schedule without the meter chosen before, intervals as "0"', async () => {
    const server = stubServer({
      'GET /asset/assets': ok([]),
      'GET /asset/resources': ok([]),
      'GET /workorder/meters': ok([]),
      'PUT /workorder/schedules/4': ok({}),
    });
    signInAs(['workorder.schedule.update']);
    const saved = vi.fn();
    const schedule = {
      id: 4,
      version: 3,
      name: 'Ingrassaggio',
      description: '',
      is_active: true,
      trigger_kind: 'BOTH',
      frequency: 'MONTHLY',
      start_date: '2026-01-15',
      meter_id: 9,
      meter_interval: '250.000',
      meter_warning: 0,
      asset_id: 3,
      workorder_type: 'PRODUCTION',
      maintenance_type: 'PREVENTIVE',
      title: 'Ingrassare',
      workorder_description: '',
      priority: 'MEDIUM',
      contract_id: null,
    } as Schedule;
    render(
      <ScheduleForm schedule={schedule} choices={CHOICES} onSaved={saved} onCancel={vi.fn()} />,
    );
    expect(screen.getByLabelText(/^Ogni/)).toHaveValue('250');
    expect(screen.getByLabelText(/^Preavviso/)).toHaveValue('');
    fireEvent.change(screen.getByLabelText(/^Ogni/), { target: { value: '' } });
    fireEvent.change(screen.getByLabelText('Attivazione'), { target: { value: 'TIME' } });
    expect(screen.getByText(/si creano nella scheda Contatori/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Salva' }));

    await waitFor(() => expect(saved).toHaveBeenCalled());
    expect(server.routes('PUT /workorder/schedules/4')[0]!.body).toMatchObject({
      version: 3,
      trigger_kind: 'TIME',
      meter_id: null,
      meter_interval: '0',
      meter_warning: '0',
      maintenance_type: null,
      start_date: '2026-01-15',
    });
  });

  it('shows a schedule due by its date, unless only the meter drives it', () => {
    const now = new Date('2026-03-01T10:00:00Z');
    const past = {
      is_active: true,
      next_execution: '2026-02-15',
      trigger_kind: 'TIME',
    } as Schedule;
    expect(isDue(past, now)).toBe(true);
    expect(isDue({ ...past, trigger_kind: 'BOTH' }, now)).toBe(true);
    expect(isDue({ ...past, trigger_kind: 'METER' }, now)).toBe(false);
    expect(isDue({ ...past, is_active: false }, now)).toBe(false);
    expect(isDue({ ...past, next_execution: '2026-03-02' }, now)).toBe(false);
  });
});

describe('signature pad', () => {
  function fakeCanvas() {
    const ctx = {
      fillRect: vi.fn(),
      beginPath: vi.fn(),
      arc: vi.fn(),
      fill: vi.fn(),
      moveTo: vi.fn(),
      lineTo: vi.fn(),
      stroke: vi.fn(),
      lineWidth: 0,
    };
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(
      ctx as unknown as CanvasRenderingContext2D,
    );
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,AA');
    vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockReturnValue({
      left: 10,
      top: 20,
      width: 300,
      height: 100,
    } as DOMRect);
    return ctx;
  }

  it('hands the drawing as a PNG after a stroke, scaled to the surface, and null once cleared', () => {
    const ctx = fakeCanvas();
    const change = vi.fn();
    render(<SignaturePad label="Firma" onChange={change} />);
    const pad = screen.getByRole('img', { name: 'Firma' });
    const clear = screen.getByRole('button', { name: 'Cancella' });
    expect(clear).toBeDisabled();

    fireEvent.pointerDown(pad, { clientX: 40, clientY: 70, pointerId: 1 });
    fireEvent.pointerMove(pad, { clientX: 160, clientY: 70, pointerId: 1 });
    fireEvent.pointerUp(pad, { pointerId: 1 });
    // Shown at half size: (30, 50) on screen is (60, 100) on the 600 × 200 surface.
    expect(ctx.arc).toHaveBeenCalledWith(60, 100, 1.25, 0, Math.PI * 2);
    expect(ctx.lineTo).toHaveBeenCalledWith(300, 100);
    expect(change).toHaveBeenLastCalledWith('data:image/png;base64,AA');

    fireEvent.click(clear);
    expect(change).toHaveBeenLastCalledWith(null);
    expect(clear).toBeDisabled();
  });

  it('ignores the pointer while disabled', () => {
    fakeCanvas();
    const change = vi.fn();
    render(<SignaturePad label="Firma" onChange={change} disabled />);
    const pad = screen.getByRole('img', { name: 'Firma' });
    fireEvent.pointerDown(pad, { clientX: 40, clientY: 70 });
    fireEvent.pointerUp(pad);
    expect(change).not.toHaveBeenCalled();
  });
});

describe('signed reports', () => {
  const wo = { id: 7, number: 'WO#2', status: 'DRAFT', execution_notes: 'Sostituita' } as WorkOrder;

  it('registers a report without drawn signatures as nulls, with the technician filled in', async () => {
    const server = stubServer({
      'GET /workorder/workorders/7/reports': ok([]),
      'POST /workorder/workorders/7/reports': ok({}),
    });
    signInAs(['workorder.report.read', 'workorder.report.create']);
    // The pads draw nothing here.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const view = render(<ReportsTab workorder={wo} />);
    // A draft cannot be signed.
    expect(
      await screen.findByText(
        'Il rapporto si firma su un WorkOrder pianificato, in esecuzione o completato.',
      ),
    ).toBeInTheDocument();
    view.unmount();

    render(<ReportsTab workorder={{ ...wo, status: 'IN_EXECUTION' }} />);
    fireEvent.click(
      await screen.findByRole('button', { name: 'Nuovo rapporto (firme a schermo o su PDF)' }),
    );
    fireEvent.change(screen.getByLabelText('Referente del cliente *'), {
      target: { value: 'Bruno Sala' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Registra rapporto' }));

    expect(await screen.findByText('Rapporto firmato registrato.')).toBeInTheDocument();
    expect(server.routes('POST /workorder/workorders/7/reports')[0]!.body).toEqual({
      outcome: 'ACCEPTED',
      work_summary: 'Sostituita',
      customer_comments: '',
      customer_name: 'Bruno Sala',
      customer_role: '',
      technician_name: 'Ada Riva',
      customer_signature: null,
      technician_signature: null,
    });
  });
  it('keeps what was typed in the form through a reload of the work order and a visit to another tab', async () => {
    const detail = {
      workorder: { ...wo, title: 'Pompa', status: 'IN_EXECUTION', priority: 'MEDIUM' },
      total_cost: 0,
      total_selling_price: 0,
      total_profit: 0,
      allowed_transitions: [],
      allowed_extra_statuses: [],
      components: [],
      services: [],
      stock_shortages: [],
      followups: [],
    } as unknown as WorkOrderDetail;
    const server = stubServer({
      'GET /workorder/choices': ok(CHOICES),
      'GET /workorder/workorders': ok([{ ...detail.workorder }]),
      'GET /workorder/workorders/7': ok(detail),
      'GET /workorder/workorders/7/reports': ok([]),
      'GET /asset/assets': ok([]),
      'GET /asset/resources': ok([]),
    });
    signInAs(['workorder.workorder.read', 'workorder.report.read', 'workorder.report.create']);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    render(<WorkOrderScreen modules={[maintenance]} />);
    fireEvent.click(await screen.findByRole('button', { name: /WO#2/ }));
    const article = await screen.findByRole('article', { name: 'WO#2' });
    fireEvent.click(within(article).getByRole('tab', { name: 'Rapporti firmati' }));
    fireEvent.click(
      await screen.findByRole('button', { name: 'Nuovo rapporto (firme a schermo o su PDF)' }),
    );
    fireEvent.change(screen.getByLabelText('Referente del cliente *'), {
      target: { value: 'Bruno Sala' },
    });
    fireEvent.change(screen.getByLabelText('Commenti del cliente'), {
      target: { value: 'Rumore sparito' },
    });
    const typed = () => {
      expect(screen.getByLabelText('Referente del cliente *')).toHaveValue('Bruno Sala');
      expect(screen.getByLabelText('Commenti del cliente')).toHaveValue('Rumore sparito');
    };

    // Another user's change: the work order, its list and its reports load again.
    act(() => useLive.getState().bump(['*', 'workorder', 'workorder/workorders']));
    await waitFor(() => expect(server.routes('GET /workorder/workorders/7')).toHaveLength(2));
    await waitFor(() =>
      expect(server.routes('GET /workorder/workorders/7/reports')).toHaveLength(2),
    );
    typed();

    // A look at the data tab and back.
    fireEvent.click(within(article).getByRole('tab', { name: 'Dati' }));
    fireEvent.click(within(article).getByRole('tab', { name: 'Rapporti firmati' }));
    await screen.findByRole('form', { name: 'Rapporto di intervento' });
    typed();
  });
});

describe('meters', () => {
  const meter: Meter = {
    id: 2,
    name: 'Ore',
    unit: 'h',
    current_value: '120',
    current_at: null,
    is_active: true,
    next_due_in: null,
  };

  it('sends a reading typed with a comma as a point and names the work orders it generated', async () => {
    const server = stubServer({
      'GET /workorder/meters': ok([meter]),
      'GET /workorder/meters/2': ok({
        meter,
        readings: [
          { id: 1, read_at: '2026-03-01T08:00:00Z', value: '120', is_reset: true, notes: '' },
        ],
        schedules: [],
      }),
      'POST /workorder/meters/2/readings': ok({ generated: ['WO#2-2026-00040'] }),
    });
    signInAs(['workorder.meter.read', 'workorder.meter.create', 'workorder.meter.update']);
    render(<MetersPanel recordId={3} />);
    expect(await screen.findByText('mai letto')).toBeInTheDocument();
    // No due badge without a figure from the server.
    expect(screen.queryByText(/manutenzione/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Ore/ }));
    // The only reading is a reset one: nothing to take back.
    await screen.findByText('sostituito');
    expect(screen.queryByRole('button', { name: /Elimina l'ultima lettura/ })).toBeNull();

    fireEvent.change(screen.getByLabelText('Nuova lettura (h) *'), { target: { value: '12,5' } });
    fireEvent.click(screen.getByRole('button', { name: 'Registra' }));
    expect(
      await screen.findByText('Lettura registrata: generato il WorkOrder WO#2-2026-00040.'),
    ).toBeInTheDocument();
    expect(server.routes('POST /workorder/meters/2/readings')[0]!.body).toEqual({
      value: '12.5',
      is_reset: false,
      notes: '',
    });
  });
});
