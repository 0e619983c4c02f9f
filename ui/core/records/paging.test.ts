import { describe, expect, it } from 'vitest';
import { stubServer } from '../fetch-stub';
import { useSession } from '../session';
import { countText } from './RecordList';
import { fetchAll, fetchPage, listPath, MAX_PAGES, nextPage } from './paging';

useSession.setState({ serverUrl: 'http://srv', token: 'tok', terminalId: '' });

/** A collection of `total` numbered rows that answers in pages after the cursor. */
function collection(total: number) {
  return stubServer({
    'GET /asset/codes': (_body, url) => {
      const from = Number(url.searchParams.get('cursor') ?? 0);
      const limit = Number(url.searchParams.get('limit'));
      const rows = Array.from({ length: Math.min(limit, total - from) }, (_, i) => from + i);
      const next = from + rows.length;
      return {
        status: 200,
        body: rows,
        headers: {
          'X-Total-Count': String(total),
          ...(next < total ? { 'X-Next-Cursor': String(next) } : {}),
        },
      };
    },
  });
}

describe('paging', () => {
  it('reads every row in full pages, with the same filters beside each cursor', async () => {
    const server = collection(2500);
    const rows = await fetchAll<number>('/asset/codes?available=true', { q: 'FL' });
    expect(rows).toHaveLength(2500);
    expect(rows.at(-1)).toBe(2499);
    expect(server.calls.map((c) => c.url.search)).toEqual([
      '?available=true&q=FL&limit=1000',
      '?available=true&q=FL&limit=1000&cursor=1000',
      '?available=true&q=FL&limit=1000&cursor=2000',
    ]);
  });

  it('refuses to read a list past its bound instead of cutting it', async () => {
    collection(MAX_PAGES * 1000 + 1);
    await expect(fetchAll('/asset/codes', {})).rejects.toThrow('Troppe righe');
  });

  it('appends the next page and takes its count', async () => {
    collection(450);
    const page = await nextPage<number>(
      '/asset/codes',
      {},
      { rows: [0], total: 1, totalExact: true, next: '1' },
    );
    expect(page).toMatchObject({ total: 450, next: '301' });
    expect(page.rows).toHaveLength(301);
  });

  it.each([
    ['/asset/codes', { q: 'a b', none: '' }, '/asset/codes?q=a%20b'],
    ['/asset/codes?available=true', {}, '/asset/codes?available=true'],
  ])('%s with %j is %s', (endpoint, params, path) => {
    expect(listPath(endpoint, params)).toBe(path);
  });

  it('takes a total beyond the bound the server counts to as a bound', async () => {
    stubServer({
      'GET /asset/codes': () => ({
        status: 200,
        body: [1, 2],
        headers: { 'X-Total-Count': '1000', 'X-Total-Count-Exact': 'false', 'X-Next-Cursor': '2' },
      }),
    });
    const first = await fetchPage<number>('/asset/codes', {});
    expect(first).toMatchObject({ total: 1000, totalExact: false });
    // A later page brings no count: the first one's figure stays, still a bound, until the last
    // page, when the rows themselves are the count.
    stubServer({
      'GET /asset/codes': () => ({ status: 200, body: [3], headers: { 'X-Next-Cursor': '3' } }),
    });
    const second = await nextPage<number>('/asset/codes', {}, first);
    expect(second).toMatchObject({ total: 1000, totalExact: false });
    stubServer({ 'GET /asset/codes': () => ({ status: 200, body: [4], headers: {} }) });
    expect(await nextPage<number>('/asset/codes', {}, second)).toMatchObject({
      total: 4,
      totalExact: true,
    });
  });

  it.each([
    [300, 1000, true, true, '300 di 1.000 righe'],
    [1000, 1000, false, true, '1.000 righe'],
    [1, 1, false, true, '1 riga'],
    [300, null, true, true, '300 di 300 righe'],
    [0, null, false, true, '0 righe'],
    [300, 1000, true, false, '300 di oltre 1.000 righe'],
    [1000, 1000, true, false, '1.000 di oltre 1.000 righe'],
  ])('%d shown of %s (more: %s, exact: %s): %s', (shown, total, more, exact, text) => {
    expect(countText(shown, total, more, exact)).toBe(text);
  });
});
