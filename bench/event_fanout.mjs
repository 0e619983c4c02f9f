// Event fan-out: opens N event streams for one company, then makes one change at a time and
// measures how long it takes until every stream has received its "changed" event.
//
//   node event_fanout.mjs --port P --token T [--streams 1000] [--rounds 5] [--warmup 1] [--change-port Q]
//
// With --change-port the changes are made on another server process (on the same database) than
// the one the streams are open on.
//
// Plain sockets rather than an HTTP client: the stream is read byte for byte and there is no
// per-stream parser cost on the measuring side, which shares the CPU with the server.
// Every wait is bounded; the last line is "SUMMARY ..." for bench/run to pick up.
import net from 'node:net';
import http from 'node:http';
import { performance } from 'node:perf_hooks';

const options = {
  port: 0,
  changePort: 0,
  token: '',
  streams: 1000,
  rounds: 5,
  warmup: 1,
  connectTimeoutMs: 60_000,
  roundTimeoutMs: 10_000,
  // Opening sockets in bounded batches keeps the accept queue and the auth queries from piling up.
  connectBatch: 50,
};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const key = argv[i].replace(/^--/, '').replace(/-([a-z])/g, (_, c) => c.toUpperCase());
  if (!(key in options) || i + 1 >= argv.length) {
    process.stderr.write(`event_fanout: unknown or incomplete option ${argv[i]}\n`);
    process.exit(2);
  }
  options[key] = typeof options[key] === 'number' ? Number(argv[i + 1]) : argv[i + 1];
}
if (!options.port || !options.token) {
  process.stderr.write('event_fanout: --port and --token are required\n');
  process.exit(2);
}

const HOST = '127.0.0.1';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One event stream: parses messages separated by a blank line and remembers, for the round in
// progress, when the first "changed" event arrived and which path it named.
class Stream {
  constructor(index) {
    this.index = index;
    this.pending = '';
    this.headerDone = false;
    this.connected = false;
    this.closed = false;
    this.error = null;
    this.resyncs = 0;
    this.round = null; // { at, path } once this round's event arrived
    this.armed = false;
  }

  open(onConnected) {
    this.socket = net.connect({ host: HOST, port: options.port });
    this.socket.setNoDelay(true);
    this.socket.setEncoding('utf8');
    this.socket.on('connect', () => {
      this.socket.write(
        `GET /api/events?token=${encodeURIComponent(options.token)} HTTP/1.1\r\n` +
          `Host: ${HOST}:${options.port}\r\nAccept: text/event-stream\r\n\r\n`,
      );
    });
    this.socket.on('data', (chunk) => this.onData(chunk, onConnected));
    this.socket.on('error', (e) => {
      this.error = e.message;
    });
    this.socket.on('close', () => {
      this.closed = true;
      onConnected(this);
    });
  }

  onData(chunk, onConnected) {
    const now = performance.now();
    this.pending += chunk;
    if (!this.headerDone) {
      const end = this.pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      const status = this.pending.slice(0, this.pending.indexOf('\r\n'));
      if (!/^HTTP\/1\.[01] 200 /.test(status)) {
        this.error = `stream answered "${status}"`;
        this.socket.destroy();
        return;
      }
      this.headerDone = true;
      this.pending = this.pending.slice(end + 4);
    }
    let sep;
    while ((sep = this.pending.indexOf('\n\n')) >= 0) {
      const message = this.pending.slice(0, sep);
      this.pending = this.pending.slice(sep + 2);
      this.onMessage(message, now, onConnected);
    }
  }

  onMessage(message, now, onConnected) {
    if (message.startsWith(': connected')) {
      this.connected = true;
      onConnected(this);
      return;
    }
    if (message.startsWith(':')) return; // keep-alive comment
    let event = 'message';
    let data = '';
    for (const line of message.split('\n')) {
      if (line.startsWith('event:')) event = line.slice(6).trim();
      else if (line.startsWith('data:')) data += line.slice(5).trim();
    }
    if (event === 'resync') this.resyncs++;
    if (event !== 'changed' || !this.armed || this.round) return;
    let path = null;
    try {
      path = JSON.parse(data).path;
    } catch {
      path = `(unreadable data: ${data.slice(0, 80)})`;
    }
    this.round = { at: now, path };
    roundProgress();
  }
}

let roundProgress = () => {};

async function openAll() {
  const streams = Array.from({ length: options.streams }, (_, i) => new Stream(i));
  const started = performance.now();
  let settled = 0;
  await new Promise((resolve, reject) => {
    let next = 0;
    let inFlight = 0;
    const timer = setTimeout(
      () => reject(new Error(`only ${streams.filter((s) => s.connected).length} of ${streams.length} streams connected within ${options.connectTimeoutMs} ms`)),
      options.connectTimeoutMs,
    );
    const seen = new Set();
    const onConnected = (s) => {
      if (seen.has(s.index)) return;
      seen.add(s.index);
      settled++;
      inFlight--;
      if (!s.connected) {
        clearTimeout(timer);
        reject(new Error(`stream ${s.index} failed before connecting: ${s.error ?? 'closed by the server'}`));
        return;
      }
      if (settled === streams.length) {
        clearTimeout(timer);
        resolve();
        return;
      }
      pump();
    };
    const pump = () => {
      while (inFlight < options.connectBatch && next < streams.length) {
        inFlight++;
        streams[next++].open(onConnected);
      }
    };
    pump();
  });
  return { streams, connectMs: performance.now() - started };
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function postChange(symbol) {
  const body = JSON.stringify({ symbol, text: 'Misura di prova per il benchmark degli eventi' });
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: HOST,
        port: options.changePort || options.port,
        method: 'POST',
        path: '/api/asset/ums',
        agent,
        headers: {
          Authorization: `Bearer ${options.token}`,
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
        },
        timeout: options.roundTimeoutMs,
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (c) => (text += c));
        res.on('end', () => {
          if (res.statusCode !== 200 && res.statusCode !== 201) {
            reject(new Error(`change answered ${res.statusCode}: ${text.slice(0, 300)}`));
            return;
          }
          resolve({ at: performance.now(), id: JSON.parse(text).id });
        });
      },
    );
    req.on('timeout', () => req.destroy(new Error('change request timed out')));
    req.on('error', reject);
    req.end(body);
  });
}

async function round(streams, label) {
  for (const s of streams) {
    s.round = null;
    s.armed = true;
  }
  let received = 0;
  let allDone;
  const all = new Promise((resolve) => (allDone = resolve));
  roundProgress = () => {
    if (++received === streams.length) allDone(true);
  };
  const symbol = `XB${Date.now().toString(36)}${label}`.slice(0, 20);
  const t0 = performance.now();
  const post = await postChange(symbol);
  const complete = await Promise.race([all, sleep(options.roundTimeoutMs).then(() => false)]);
  for (const s of streams) s.armed = false;
  roundProgress = () => {};

  const times = streams.filter((s) => s.round).map((s) => s.round.at - t0);
  const expected = `/api/asset/ums/${post.id}`;
  const wrongPath = streams.filter((s) => s.round && s.round.path !== expected).length;
  return {
    complete,
    received: times.length,
    postMs: post.at - t0,
    firstMs: times.length ? Math.min(...times) : NaN,
    allMs: times.length ? Math.max(...times) : NaN,
    wrongPath,
  };
}

const fmt = (ms) => (Number.isFinite(ms) ? ms.toFixed(1) : 'n/a');

async function main() {
  const { streams, connectMs } = await openAll();
  console.log(`  ${streams.length} streams connected in ${fmt(connectMs)} ms`);
  await sleep(500); // let the connection burst settle before timing anything

  const results = [];
  const total = options.warmup + options.rounds;
  for (let i = 0; i < total; i++) {
    const warm = i < options.warmup;
    const r = await round(streams, warm ? `w${i}` : `r${i - options.warmup}`);
    const name = warm ? `warm-up ${i + 1}` : `round ${i - options.warmup + 1}`;
    let line =
      `  ${name.padEnd(10)} change answered in ${fmt(r.postMs).padStart(6)} ms; ` +
      `first stream ${fmt(r.firstMs).padStart(6)} ms, all ${r.received}/${streams.length} ${fmt(r.allMs).padStart(7)} ms`;
    if (!r.complete) line += `  (INCOMPLETE after ${options.roundTimeoutMs} ms)`;
    if (r.wrongPath) line += `  (${r.wrongPath} streams saw another path)`;
    console.log(line);
    if (!warm) results.push(r);
    await sleep(300);
  }

  const dead = streams.filter((s) => s.closed).length;
  const resyncs = streams.reduce((n, s) => n + s.resyncs, 0);
  if (dead || resyncs) console.log(`  note: ${dead} streams closed by the server, ${resyncs} resync events`);

  const all = results.map((r) => (r.complete ? r.allMs : Infinity)).sort((a, b) => a - b);
  const median = all.length % 2 ? all[(all.length - 1) / 2] : (all[all.length / 2 - 1] + all[all.length / 2]) / 2;
  const max = all[all.length - 1];
  const incomplete = results.filter((r) => !r.complete).length;
  console.log(`SUMMARY median_ms=${fmt(median)} max_ms=${fmt(max)} rounds=${results.length} incomplete=${incomplete}`);

  for (const s of streams) s.socket.destroy();
  agent.destroy();
}

const guard = setTimeout(() => {
  process.stderr.write('event_fanout: gave up after the overall time limit\n');
  process.exit(1);
}, options.connectTimeoutMs + (options.rounds + options.warmup) * (options.roundTimeoutMs + 2_000) + 10_000);
guard.unref();

main().then(
  () => process.exit(0),
  (e) => {
    process.stderr.write(`event_fanout: ${e.message}\n`);
    process.exit(1);
  },
);
