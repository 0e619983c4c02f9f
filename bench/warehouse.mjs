// Client side of bench/warehouse, with node alone (no npm packages).
//
//   node warehouse.mjs cursor URL ROW
//       walks the list at URL page by page through X-Next-Cursor and prints the cursor that
//       resumes after row ROW (a page deep in the table, reached the way a client reaches it)
//   node warehouse.mjs movements --base URL --items 5,9,... --warehouses 1,2 [--count 1000]
//                                [--clients 16] [--seed 1]
//       posts `count` movements from `clients` concurrent connections, each taking the next one of
//       a fixed plan; reads every item's total before and after through the API and checks that
//       the change is exactly what the accepted movements add up to (refused ones count nothing).
//       Prints the figures, then a line "SUMMARY key=value ...".
//
// The token comes from $KELDRA_BENCH_TOKEN. Every request gives up after 30 seconds.
import http from 'node:http';

const TIMEOUT_MS = 30_000;
const token = process.env.KELDRA_BENCH_TOKEN;

function fail(message) {
  process.stderr.write(`warehouse.mjs: ${message}\n`);
  process.exit(1);
}

// One HTTP exchange on `agent`; resolves with { status, headers, body } or rejects on a socket
// error or the timeout.
function request(agent, url, method = 'GET', payload = undefined) {
  return new Promise((resolve, reject) => {
    const body = payload === undefined ? undefined : Buffer.from(JSON.stringify(payload));
    const headers = { Authorization: `Bearer ${token}` };
    if (body) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': body.length });
    const req = http.request(url, { method, headers, agent, timeout: TIMEOUT_MS }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error(`no reply within ${TIMEOUT_MS / 1000} s`)));
    req.on('error', reject);
    req.end(body);
  });
}

// Quantities as integers of ten-thousandths, so that sums are exact whatever the count.
const SCALE = 10_000n;
function scaled(v) {
  const m = /^(-?)(\d+)(?:\.(\d{1,4}))?$/.exec(String(v));
  if (!m) throw new Error(`not a quantity with at most 4 decimals: ${JSON.stringify(v)}`);
  const n = BigInt(m[2]) * SCALE + BigInt((m[3] ?? '').padEnd(4, '0'));
  return m[1] ? -n : n;
}
function unscaled(n) {
  const neg = n < 0n;
  const a = neg ? -n : n;
  const frac = (a % SCALE).toString().padStart(4, '0').replace(/0+$/, '');
  return `${neg ? '-' : ''}${a / SCALE}${frac ? `.${frac}` : ''}`;
}

async function cursor(url, row) {
  if (!token) fail('KELDRA_BENCH_TOKEN is not set');
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  let left = Number(row);
  if (!Number.isInteger(left) || left < 1) fail('ROW must be a positive integer');
  let next = null;
  while (left > 0) {
    const page = new URL(url);
    const limit = Math.min(1000, left);
    page.searchParams.set('limit', String(limit));
    if (next) page.searchParams.set('cursor', next);
    const res = await request(agent, page);
    if (res.status !== 200) fail(`${page.pathname}${page.search} answered ${res.status}: ${res.body.slice(0, 300)}`);
    const got = JSON.parse(res.body).length;
    next = res.headers['x-next-cursor'];
    if (got !== limit || !next) fail(`the list ended after ${Number(row) - left + got} rows, before row ${row}`);
    left -= limit;
  }
  agent.destroy();
  process.stdout.write(`${next}\n`);
}

// A small deterministic generator, so that two runs with the same seed post the same plan.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The plan: receipts, issues (one in ten for far more than any item holds, so refused for sure;
// others refused when they find too little), transfers between the two warehouses and
// adjustments both ways. Quantities have halves and quarters so that decimals are summed too.
function plan(count, items, warehouses, seed) {
  const random = generator(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const between = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
  const amount = (lo, hi) => {
    const r = random();
    return String(between(lo, hi)) + (r < 0.15 ? '.5' : r < 0.2 ? '.25' : '');
  };
  const [main, other] = warehouses;
  const out = [];
  for (let i = 0; i < count; ++i) {
    const item_id = pick(items);
    const r = random();
    const home = random() < 0.75 ? main : other;
    if (r < 0.35) {
      out.push({ movement_type: 'IN', item_id, warehouse_id: home, quantity: amount(1, 20), reference_number: `BENCH ${i}` });
    } else if (r < 0.65) {
      const huge = random() < 0.1;
      out.push({ movement_type: 'OUT', item_id, warehouse_id: home, quantity: huge ? '1000000' : amount(1, 15) });
    } else if (r < 0.85) {
      const from = random() < 0.7 ? main : other;
      out.push({
        movement_type: 'TRANSFER', item_id, warehouse_id: from,
        destination_warehouse_id: from === main ? other : main, quantity: amount(1, 8),
      });
    } else {
      const sign = random() < 0.5 ? '-' : '';
      out.push({ movement_type: 'ADJUSTMENT', item_id, warehouse_id: main, quantity: sign + amount(1, 5) });
    }
  }
  return out;
}

// What an accepted movement does to its item's total.
function effect(m) {
  const q = scaled(m.quantity);
  if (m.movement_type === 'IN' || m.movement_type === 'ADJUSTMENT') return q;
  if (m.movement_type === 'OUT') return -q;
  return 0n;
}

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

function args(list) {
  const out = {};
  for (let i = 0; i < list.length; i += 2) {
    if (!list[i].startsWith('--') || list[i + 1] === undefined) fail(`bad argument ${list[i]}`);
    out[list[i].slice(2)] = list[i + 1];
  }
  return out;
}

async function totals(agent, base, items) {
  const out = new Map();
  for (const id of items) {
    const res = await request(agent, `${base}/api/warehouse/items/${id}`);
    if (res.status !== 200) fail(`item ${id} answered ${res.status}: ${res.body.slice(0, 300)}`);
    out.set(id, scaled(JSON.parse(res.body).item.total_stock));
  }
  return out;
}

async function movements(options) {
  if (!token) fail('KELDRA_BENCH_TOKEN is not set');
  const base = options.base ?? fail('--base is required');
  const items = (options.items ?? '').split(',').filter(Boolean).map(Number);
  const warehouses = (options.warehouses ?? '').split(',').filter(Boolean).map(Number);
  const count = Number(options.count ?? 1000);
  const clients = Number(options.clients ?? 16);
  const seed = Number(options.seed ?? 1);
  if (!items.length || warehouses.length !== 2) fail('--items and two --warehouses are required');
  if (!(count > 0 && clients > 0)) fail('--count and --clients must be positive');

  const reader = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const before = await totals(reader, base, items);
  const work = plan(count, items, warehouses, seed);

  const latencies = [];
  const accepted = new Map(items.map((id) => [id, 0n]));
  const byType = {};
  const refusals = new Map();  // message -> count
  const faults = [];           // anything but 201 and 409, or no reply at all
  let nextIndex = 0;
  let acceptedCount = 0;
  let refusedCount = 0;

  async function client() {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    for (;;) {
      const index = nextIndex++;
      if (index >= work.length) break;
      const m = work[index];
      const t0 = process.hrtime.bigint();
      let res;
      try {
        res = await request(agent, `${base}/api/warehouse/movements`, 'POST', m);
      } catch (e) {
        faults.push({ index, movement: m, error: e.message });
        continue;
      }
      latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
      const kind = (byType[m.movement_type] ??= { accepted: 0, refused: 0 });
      if (res.status === 201) {
        accepted.set(m.item_id, accepted.get(m.item_id) + effect(m));
        kind.accepted++;
        acceptedCount++;
      } else if (res.status === 409) {
        let message = res.body;
        try {
          message = JSON.parse(res.body).message;
        } catch {
          // kept as it came
        }
        // "Giacenza insufficiente: disponibili 3 pz." -> one line per kind of refusal
        const key = String(message).replace(/disponibili .*$/, 'disponibili …');
        refusals.set(key, (refusals.get(key) ?? 0) + 1);
        kind.refused++;
        refusedCount++;
      } else {
        faults.push({ index, movement: m, status: res.status, body: res.body.slice(0, 500) });
      }
    }
    agent.destroy();
  }

  const started = process.hrtime.bigint();
  await Promise.all(Array.from({ length: clients }, client));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;

  const after = await totals(reader, base, items);
  reader.destroy();
  let mismatch = null;
  for (const id of items) {
    const want = before.get(id) + accepted.get(id);
    if (after.get(id) !== want) {
      mismatch = `item ${id}: total ${unscaled(after.get(id))} after, ${unscaled(before.get(id))} before + ` +
        `${unscaled(accepted.get(id))} accepted = ${unscaled(want)}`;
      break;
    }
  }

  latencies.sort((a, b) => a - b);
  const ms = (v) => (Number.isNaN(v) ? 'n/a' : v.toFixed(2));
  const rate = (acceptedCount + refusedCount) / seconds;
  const p50 = percentile(latencies, 50), p90 = percentile(latencies, 90), p99 = percentile(latencies, 99);
  const max = latencies.length ? latencies[latencies.length - 1] : NaN;

  console.log(`  ${count} movements on ${items.length} items from ${clients} clients in ${seconds.toFixed(2)} s: ` +
    `${rate.toFixed(0)} movements/s (${(acceptedCount / seconds).toFixed(0)} accepted/s)`);
  console.log(`  latency per movement: p50 ${ms(p50)}   p90 ${ms(p90)}   p99 ${ms(p99)}   max ${ms(max)} ms`);
  console.log(`  accepted ${acceptedCount}, refused ${refusedCount}, faults ${faults.length}`);
  for (const [type, k] of Object.entries(byType)) console.log(`    ${type.padEnd(10)} accepted ${k.accepted}, refused ${k.refused}`);
  for (const [message, n] of refusals) console.log(`    refused ${n} times: ${message}`);
  for (const f of faults.slice(0, 5)) console.log(`  FAULT: ${JSON.stringify(f)}`);
  console.log(`  client tally (each item's total after = before + its accepted movements): ${mismatch ? `MISMATCH ${mismatch}` : 'exact'}`);
  console.log(`SUMMARY rate=${rate.toFixed(0)} p50_ms=${ms(p50)} p90_ms=${ms(p90)} p99_ms=${ms(p99)} max_ms=${ms(max)} ` +
    `accepted=${acceptedCount} refused=${refusedCount} faults=${faults.length} tally=${mismatch ? 'mismatch' : 'exact'}`);
}

const [command, ...rest] = process.argv.slice(2);
try {
  if (command === 'cursor' && rest.length === 2) await cursor(...rest);
  else if (command === 'movements') await movements(args(rest));
  else fail('usage: warehouse.mjs cursor URL ROW | movements --base URL --items IDS --warehouses A,B [--count N] [--clients N] [--seed N]');
} catch (e) {
  fail(e.stack ?? e.message);
}
