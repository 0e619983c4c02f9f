import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer } from '../core/fetch-stub';
import type { AuditEntry } from '../core/history/audit';
import { signInAs } from '../core/test-session';
import { EventDetail } from './EventDetail';
import { EventsTab } from './EventsTab';

afterEach(() => vi.unstubAllGlobals());

const UPDATE: AuditEntry = {
  id: 7,
  timestamp: '2026-03-03T10:00:00Z',
  operation: 'UPDATE',
  app: 'asset',
  model_name: 'Asset',
  object_id: 3,
  object_repr: 'FL#STB001',
  parent_model: null,
  parent_id: null,
  username: '',
  ip_address: '10.0.0.2',
  terminal_id: null,
  request_id: 'r1',
  reference: null,
  hash: null,
  from_state: null,
  to_state: null,
  before_state: { name: 'Pompa', notes: 'x', type: 'EQP' },
  after_state: { name: 'Pompa 2', notes: 'y', type: 'EQP' },
  changed_fields: ['name', 'notes'],
};

describe('audit log', () => {
  it('pages by fifty and returns to the first page when a filter changes', async () => {
    signInAs(['audit.log.read']);
    const server = stubServer({
      'GET /audit/logs': (_body, url) => ({
        status: 200,
        body: { items: [], total: url.searchParams.get('operation') ? 0 : 51 },
      }),
    });
    render(<EventsTab />);
    const next = await screen.findByRole('button', { name: 'Pagina successiva' });
    await screen.findByText('51 eventi');
    expect(screen.getByText('1 / 2')).toBeInTheDocument();
    fireEvent.click(next);
    await screen.findByText('2 / 2');
    expect(next).toBeDisabled();
    expect(server.routes('GET /audit/logs').at(-1)!.url.searchParams.get('page')).toBe('2');

    fireEvent.change(screen.getByLabelText('Operazione'), { target: { value: 'DELETE' } });
    await screen.findByText('0 eventi');
    expect(screen.getByText('1 / 1')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Pagina precedente' })).toBeDisabled();
    expect(next).toBeDisabled();
    await waitFor(() =>
      expect(server.routes('GET /audit/logs').at(-1)!.url.search).toBe(
        '?operation=DELETE&page=1&page_size=50',
      ),
    );
  });

  it('tints only the fields an update changed, and names the system as the actor', () => {
    const { container } = render(<EventDetail entry={UPDATE} onClose={() => undefined} />);
    const tinted = [...container.querySelectorAll('tr.audit-changed td:first-child')];
    expect(tinted.map((td) => td.textContent)).toEqual(['name', 'notes']);
    expect(screen.getByText('sistema · 10.0.0.2 · —')).toBeInTheDocument();
  });
});
