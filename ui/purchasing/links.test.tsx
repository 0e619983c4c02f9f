import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import { formatNumber } from '../core/format';
import { openLinesText } from './rules';
import { OpenPurchaseLines, ReorderItem } from './warehouse-links';
import { RequestForLine } from './workorder-links';

const ok =
  (body: unknown): Route =>
  () => ({ status: 201, body });

afterEach(() => vi.unstubAllGlobals());

const slot = (item_type: string, more: Record<string, unknown> = {}) => ({
  item: { id: 3, item_type, needs_reorder: true, um_symbol: 'pz', ...more },
  onMessage: vi.fn(),
  onChanged: vi.fn(),
  round: '0',
});

describe('item detail', () => {
  // The button shows only where the server makes the request: never a button that always fails.
  it.each([
    ['a stock item below its point', 'STOCK', {}, [], 1],
    ['a non-stock item', 'NON_STOCK', {}, [], 0],
    ['an item above its point', 'STOCK', { needs_reorder: false }, [], 0],
    ['an item without reorder check', 'STOCK', { reorder_check_enabled: false }, [], 0],
    ['an inactive item', 'STOCK', { is_active: false }, [], 0],
    [
      'an item already in purchase',
      'STOCK',
      {},
      [{ number: 'RDA-1', quantity: 4, status: 'DRAFT' }],
      0,
    ],
  ])('%s', async (_, type, more, open, count) => {
    signInAs(['purchasing.request.create', 'purchasing.request.read']);
    stubServer({ 'GET /purchasing/items/3/open-lines': () => ({ status: 200, body: open }) });
    render(<ReorderItem {...slot(type, more)} />);
    if (count > 0) await screen.findByRole('button', { name: "Richiesta d'acquisto" });
    else await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryAllByRole('button', { name: "Richiesta d'acquisto" })).toHaveLength(count);
  });

  it('asks for the item alone and reports the new request', async () => {
    signInAs(['purchasing.request.create']);
    const server = stubServer({
      'POST /purchasing/requests/from-reorder': ok({ request: { id: 9, number: 'RDA-9' } }),
    });
    const props = slot('STOCK');
    render(<ReorderItem {...props} />);
    fireEvent.click(await screen.findByRole('button', { name: "Richiesta d'acquisto" }));
    await waitFor(() =>
      expect(props.onMessage).toHaveBeenCalledWith({
        ok: true,
        text: "Richiesta d'acquisto RDA-9 creata (modulo Acquisti → Richieste).",
      }),
    );
    expect(server.calls[0]?.body).toEqual({ item_ids: [3] });
  });

  it('lists the open lines with the unit, and nothing without the read permission', async () => {
    expect(
      openLinesText(
        [
          { number: 'RDA-1', quantity: 4, status: 'SUBMITTED' },
          { number: 'ODA-2', quantity: '1.5', status: 'SENT' },
        ],
        'kg',
        formatNumber,
      ),
    ).toBe('In acquisto: RDA-1 (4 kg, SUBMITTED) · ODA-2 (1,5 kg, SENT)');
    signInAs([]);
    const server = stubServer({});
    const { container } = render(<OpenPurchaseLines {...slot('STOCK')} />);
    expect(container.textContent).toBe('');
    expect(server.calls).toHaveLength(0);
  });
});

describe('work-order cart', () => {
  it.each([
    ['component', 'component_ids', "Richiesta d'acquisto per questo componente"],
    ['operation', 'service_ids', "Richiesta d'acquisto per questa operazione"],
  ] as const)('asks for one %s as %s', async (kind, member, title) => {
    signInAs(['purchasing.request.create']);
    const server = stubServer({
      'POST /purchasing/requests/from-workorder/5': ok({ request: { number: 'RDA-3' } }),
    });
    const onMessage = vi.fn();
    const onChanged = vi.fn();
    render(
      <RequestForLine
        workorder={{ id: 5, number: 'WO-5', title: 'Riduttore' }}
        line={{ id: 11, kind }}
        onMessage={onMessage}
        onChanged={onChanged}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: title }));
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    expect(server.calls[0]?.body).toEqual({ [member]: [11] });
    expect(onMessage).toHaveBeenCalledWith({
      ok: true,
      text: "Richiesta d'acquisto creata (modulo Acquisti).",
    });
  });
});
