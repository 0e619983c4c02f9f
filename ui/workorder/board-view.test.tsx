import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import type { WorkOrder, WorkOrderChoices, WorkOrderRow } from './api';
import { column } from './board';
import { Board, moveCard } from './Board';
import { ColumnDialog } from './ColumnDialog';
import { WorkOrders } from './WorkOrders';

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

afterEach(() => {
  vi.restoreAllMocks();
});

describe('board', () => {
  it('moves a card by sending the new planned dates with the version just read', async () => {
    const stored = {
      id: 7,
      version: 6,
      number: 'WO#2',
      title: 'Pompa',
      description: 'd',
      workorder_type: 'MAINTENANCE',
      maintenance_type: 'PREVENTIVE',
      priority: 'MEDIUM',
      asset_location_id: 3,
      wbs: '',
      planned_start_date: null,
      planned_end_date: '2026-03-04T12:00:00.000Z',
      execution_notes: 'fatto',
      stock_movements_enabled: true,
    } as WorkOrder;
    const server = stubServer({
      'GET /workorder/workorders/7': ok({ workorder: stored }),
      'POST /workorder/workorders/7/board-move': ok({}),
    });
    signInAs(['workorder.workorder.update']);
    const row = stored as WorkOrderRow;
    const today = new Date('2026-03-09T10:00:00.000Z');
    const nextWeek = column({ kind: 'rel', unit: 'week', from: 1, to: 1 });

    const outcome = await moveCard(row, nextWeek, today);

    expect(outcome).toEqual({
      ok: true,
      text: 'WorkOrder WO#2 spostato in «Settimana successiva».',
    });
    expect(server.routes('POST /workorder/workorders/7/board-move')[0]!.body).toEqual({
      version: 6,
      planned_end_date: '2026-03-18T12:00:00.000Z',
      planned_start_date: null,
    });
    // Already there: no call at all.
    const again = await moveCard(
      { ...row, planned_end_date: '2026-03-18T12:00:00.000Z' },
      nextWeek,
      today,
    );
    expect(again.ok).toBe(false);
    expect(server.routes('POST /workorder/workorders/7/board-move')).toHaveLength(1);
  });
});

describe('board cap', () => {
  it.each([
    ['says so when the search found more cards than the board takes', 'more', true],
    ['says nothing when every card is on the board', null, false],
  ])('%s', async (_, afterSecond, capped) => {
    const row = { id: 1, number: 'WO#1', title: 'Pompa', status: 'DRAFT', priority: 'MEDIUM' };
    // Each page answers one row; the cursor says whether another page follows.
    stubServer({
      'GET /workorder/workorders': (_body, url) => {
        const second = url.searchParams.get('cursor') !== null;
        const next = second ? afterSecond : 'page2';
        const headers: Record<string, string> = next ? { 'X-Next-Cursor': next } : {};
        return { status: 200, body: [row], headers };
      },
      'GET /workorder/board-layouts': ok([]),
    });
    signInAs(['workorder.workorder.read']);
    render(<WorkOrders choices={CHOICES} />);
    fireEvent.click(screen.getByRole('button', { name: 'Colonne per scadenza' }));
    await screen.findByText(capped ? '2+ WorkOrder' : '2 WorkOrder');
    const said = screen.queryByText(/Il tabellone mostra solo i primi 2\.?000 WorkOrder trovati/);
    expect(said !== null).toBe(capped);
  });
});

describe('board layouts and columns', () => {
  const layouts = [
    {
      id: 1,
      version: 1,
      name: 'Officina',
      is_default: true,
      columns: [{ id: 'x', title: '', period: { kind: 'none' } }],
    },
    { id: 2, version: 4, name: 'Rotto', is_default: false, columns: 'non un elenco' },
  ];

  it('opens on the default layout; an unreadable one falls back to the initial columns, unsaved', async () => {
    stubServer({ 'GET /workorder/board-layouts': ok(layouts) });
    signInAs(['workorder.workorder.read']);
    const message = vi.fn();
    render(
      <Board rows={[]} choices={CHOICES} onOpen={vi.fn()} onMoved={vi.fn()} onMessage={message} />,
    );
    expect(await screen.findByRole('region', { name: 'Senza data' })).toBeInTheDocument();
    expect(screen.getByRole('option', { name: 'Officina ★' })).toBeInTheDocument();
    expect(screen.queryByText('modifiche non salvate')).toBeNull();

    fireEvent.change(screen.getByLabelText('Layout'), { target: { value: '2' } });
    expect(message).toHaveBeenLastCalledWith({
      ok: false,
      text: 'Il layout salvato non è leggibile: ripristinate le colonne iniziali.',
    });
    expect(screen.getByRole('region', { name: 'Settimane precedenti' })).toBeInTheDocument();
    expect(screen.getByText('modifiche non salvate')).toBeInTheDocument();
  });

  it('changes only the unit or the bound typed in the column dialog', async () => {
    const done = vi.fn();
    const previous = column({ kind: 'rel', unit: 'week', from: null, to: -1 });
    const view = render(
      <ColumnDialog
        initial={previous}
        isNew={false}
        choices={CHOICES}
        onCancel={vi.fn()}
        onDone={done}
      />,
    );
    fireEvent.change(screen.getByLabelText('Unità'), { target: { value: 'month' } });
    fireEvent.click(screen.getByRole('button', { name: 'Salva' }));
    await waitFor(() =>
      expect(done).toHaveBeenLastCalledWith({
        ...previous,
        period: { kind: 'rel', unit: 'month', from: null, to: -1 },
      }),
    );
    view.unmount();

    const following = column({ kind: 'rel', unit: 'week', from: 1, to: null });
    render(
      <ColumnDialog initial={following} isNew choices={CHOICES} onCancel={vi.fn()} onDone={done} />,
    );
    fireEvent.change(screen.getByLabelText('da'), { target: { value: '2' } });
    fireEvent.click(screen.getByRole('button', { name: 'Aggiungi' }));
    await waitFor(() =>
      expect(done).toHaveBeenLastCalledWith({
        ...following,
        period: { kind: 'rel', unit: 'week', from: 2, to: null },
      }),
    );
    // A minus typed first stays in the field on its way to a negative offset.
    const to = screen.getByLabelText('a');
    fireEvent.change(to, { target: { value: '-' } });
    expect(to).toHaveValue('-');
    fireEvent.change(to, { target: { value: '-3' } });
    expect(to).toHaveValue('-3');
    fireEvent.click(screen.getByRole('button', { name: 'Aggiungi' }));
    await waitFor(() =>
      expect(done).toHaveBeenLastCalledWith({
        ...following,
        period: { kind: 'rel', unit: 'week', from: 2, to: -3 },
      }),
    );
  });
});
