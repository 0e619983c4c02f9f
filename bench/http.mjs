// Small HTTP client for bench/run, so that the benchmarks need nothing beyond node.
//   node http.mjs login URL USERNAME      password from $KELDRA_BENCH_PASSWORD; prints the token
//   node http.mjs save URL TOKEN FILE     writes the body to FILE; prints "<status> <bytes> <items>"
// Every call gives up after 30 seconds so that a stuck server cannot hang the run.
import { writeFileSync } from 'node:fs';

const TIMEOUT_MS = 30_000;

function fail(message) {
  process.stderr.write(`http.mjs: ${message}\n`);
  process.exit(1);
}

async function login(url, username) {
  const password = process.env.KELDRA_BENCH_PASSWORD;
  if (!password) fail('KELDRA_BENCH_PASSWORD is not set');
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password }),
    signal: AbortSignal.timeout(TIMEOUT_MS),
  });
  const text = await res.text();
  if (res.status !== 200) fail(`login answered ${res.status}: ${text.slice(0, 300)}`);
  const token = JSON.parse(text).token;
  if (typeof token !== 'string' || token === '') fail('login reply has no token');
  process.stdout.write(`${token}\n`);
}

async function save(url, token, file) {
  const res = await fetch(url, {
    headers: { Authorization: `Bearer ${token}` },
    signal: AbortSignal.timeout(TIMEOUT_MS),
  });
  const body = Buffer.from(await res.arrayBuffer());
  writeFileSync(file, body);
  let items = '-';
  try {
    const parsed = JSON.parse(body.toString('utf8'));
    if (Array.isArray(parsed)) items = String(parsed.length);
  } catch {
    // Not JSON: the caller sees the status and size and decides.
  }
  process.stdout.write(`${res.status} ${body.length} ${items}\n`);
}

const [command, ...args] = process.argv.slice(2);
try {
  if (command === 'login' && args.length === 2) await login(...args);
  else if (command === 'save' && args.length === 3) await save(...args);
  else fail('usage: http.mjs login URL USERNAME | save URL TOKEN FILE');
} catch (e) {
  fail(e.message);
}
