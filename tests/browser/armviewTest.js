// armview in a real headless browser (Debian's Chromium, driven by
// playwright-core), with the simulated arm behind it:
//
//   - armview starts first; the page loads with no console error and no
//     failed request, and draws the arm in WebGL;
//   - the simulated control program (holdAndMove_sim), gather and user
//     start; a typed move is followed by the drawn joint angles: each frame
//     drawn during the move shows a tick the ring held, with its angles, and
//     the lag from the tick's publication to its drawing stays within 100 ms
//     (median; the worst is printed); the plots advance at least 30 times a
//     second; a screenshot is kept;
//   - the control program ends (the page shows it ended, the power off) and
//     a second one starts (the page follows the new run), then is killed
//     (the page shows it silent): armview survives all of it;
//   - armview answers only loopback host names, accepts a WebSocket only
//     from its own pages, and refuses a port already taken.
//
//   node armviewTest.js ARMVIEW CONTROL GATHER USER OUTDIR WRISTFRAMES
//
// WRISTFRAMES prints the model's wrist frames for a table of poses; the
// page's drawing of the arm must put the wrist there.
//
// Listens on the session's ports 5100, 5200, 5300 (through the programs),
// moved together by KA_PORT_BASE as CTest gives it; the telemetry ring has a
// name of its own, so runs in parallel do not meet.

'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const { decodePng, brightShare } = require('./png.js');

const { harness } = require('./harness.js');

const [ARMVIEW, CONTROL, GATHER, USER, OUTDIR, WRISTFRAMES] = process.argv.slice(2);
if (!WRISTFRAMES) {
  console.error('usage: node armviewTest.js ARMVIEW CONTROL GATHER USER OUTDIR WRISTFRAMES');
  process.exit(2);
}
const RING = `/ka-armview-test-${process.pid}`;
// The stall watchdog's limit is widened: a machine loaded by a browser and
// other builds may hold the servo thread back for more than 10 ms, and what
// is under test here is the view, not the watchdog.
const env = { ...process.env, KA_TELEMETRY_NAME: RING, KA_SERVO_WATCHDOG_MS: '500' };
const BASE = Number(process.env.KA_PORT_BASE || 5100);
const [COMMAND_PORT, CONSOLE_PORT, GATHER_PORT] = [BASE, BASE + 100, BASE + 200];

const { check, start, sleep, until, readLog, launch, run } = harness(OUTDIR, RING);

// Listening sockets, from the kernel's table: connecting to find out would
// use up the control program's one accept.
function listening(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  for (const f of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try { text = fs.readFileSync(f, 'utf8'); } catch (e) { continue; }
    for (const line of text.split('\n').slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (cols.length > 3 && cols[1].endsWith(':' + hex) && cols[3] === '0A') return true;
    }
  }
  return false;
}

// The ring as another tool reads it, from the layout header's offsets:
// the newest whole sample, or null.
class Ring {
  constructor(name) {
    this.fd = fs.openSync('/dev/shm' + name, 'r');
    const h = Buffer.alloc(32);
    fs.readSync(this.fd, h, 0, 32, 0);
    this.headerSize = h.readUInt32LE(12);
    this.slotSize = h.readUInt32LE(16);
    this.slotCount = h.readUInt32LE(20);
    this.rate = h.readUInt32LE(24);
    this.slot = Buffer.alloc(this.slotSize);
    this.head8 = Buffer.alloc(8);
  }
  latest() {
    fs.readSync(this.fd, this.head8, 0, 8, 40);
    const head = this.head8.readBigUInt64LE(0);
    if (head === 0n) return null;
    const n = head - 1n;
    const at = this.headerSize + Number(n % BigInt(this.slotCount)) * this.slotSize;
    fs.readSync(this.fd, this.slot, 0, this.slotSize, at);
    const s1 = this.slot.readBigUInt64LE(0);
    if (s1 !== 2n * n + 2n || this.slot.readBigUInt64LE(8) !== n) return null;
    const q = [];
    for (let i = 0; i < 6; i++) q.push(this.slot.readFloatLE(40 + 4 * i));
    const again = Buffer.alloc(8);
    fs.readSync(this.fd, again, 0, 8, at);
    if (again.readBigUInt64LE(0) !== s1) return null;   // torn
    return { tick: Number(n), q, status: this.slot.readUInt32LE(20), userCount: this.slot.readUInt32LE(192) };
  }
  // The names of the program's own signals (header.userNames, namesCount).
  names() {
    const h = Buffer.alloc(256);
    fs.readSync(this.fd, h, 0, 256, 0);
    const out = [];
    for (let i = 0; i < Math.min(h.readUInt32LE(60), 8); i++) {
      const raw = h.subarray(64 + 24 * i, 64 + 24 * (i + 1));
      out.push(raw.toString('latin1', 0, raw.indexOf(0) < 0 ? 24 : raw.indexOf(0)));
    }
    return out;
  }
  close() { fs.closeSync(this.fd); }
}

function request(port, headers, reqPath = '/') {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, path: reqPath, headers });
    req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve(res.statusCode); });
    req.on('error', (e) => resolve('error ' + e.message));
    req.end();
  });
}

function session(tag) {
  const control = start(CONTROL, [], `control-${tag}.log`, { env });
  const gather = start(GATHER, [], `gather-${tag}.log`, { env });
  return { control, gather, user: null };
}
async function connectUser(s, tag) {
  await until('the control program and gather to listen', 20000,
    () => listening(COMMAND_PORT) && listening(GATHER_PORT) && listening(CONSOLE_PORT));
  s.user = start(USER, [], `user-${tag}.log`, { env, stdin: true });
  await until('the control program to run', 20000, () => /running at/.test(readLog(`control-${tag}.log`)));
}
const say = (s, line) => s.user.stdin.write(line + '\n');

async function main() {
  for (const p of [COMMAND_PORT, CONSOLE_PORT, GATHER_PORT])
    if (listening(p)) throw new Error(`port ${p} is taken: another session of the framework runs here`);

  // armview first: it waits for a control program.
  const armview = start(ARMVIEW, ['--port', '0', '--ring', RING], 'armview.log', { env });
  const url = await until('armview to print its address', 10000,
    () => (readLog('armview.log').match(/http:\/\/127\.0\.0\.1:(\d+)\//) || [])[0]);
  const port = Number(url.match(/:(\d+)\//)[1]);

  const browser = await launch();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('requestfailed', (r) => problems.push('request failed: ' + r.url()));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
    const external = [];
    page.on('request', (r) => { if (!r.url().startsWith(url) && !r.url().startsWith(`ws://127.0.0.1:${port}/`) && !r.url().startsWith('data:')) external.push(r.url()); });

    await page.goto(url, { waitUntil: 'load' });
    await until('the page to hear from armview', 10000, () => page.evaluate(() => window.armview && window.armview.messages > 0));
    check(await page.evaluate(() => window.armview.webgl), 'the page draws the arm with WebGL');
    check(await page.evaluate(() => window.armview.ring) === 'waiting', 'with no control program the page says so');

    // The arm is drawn through the model's link geometry: the wrist centre
    // and the wrist frame the page computes are the model's.
    const model = JSON.parse(execFileSync(WRISTFRAMES, { encoding: 'utf8' }));
    const drawn = await page.evaluate(async (qs) => {
      const { pose } = await import('/puma560.js');
      return qs.map((q) => { const p = pose(q); return { P: p.wrist, R: p.R }; });
    }, model.map((m) => m.q));
    let worst = 0;
    model.forEach((m, k) => {
      for (let i = 0; i < 3; i++) {
        worst = Math.max(worst, Math.abs(m.P[i] - drawn[k].P[i]));
        for (let j = 0; j < 3; j++) worst = Math.max(worst, Math.abs(m.R[i][j] - drawn[k].R[i][j]));
      }
    });
    check(worst < 1e-5, 'the drawn wrist frame is the model\'s', `largest difference ${worst}`);

    // The simulated arm starts.
    const first = session('first');
    await connectUser(first, 'first');
    await until('the page to show the run', 10000, () => page.evaluate(() => window.armview.ring === 'running' && window.armview.frames.length > 0));
    const ring = new Ring(RING);
    check(ring.rate === 1000, 'the ring announces the servo rate', ring.rate);

    // The arm's angles as the ring has them, stamped when first seen.
    const seen = new Map();
    let polling = true;
    const poller = (async () => {
      while (polling) {
        const s = ring.latest();
        if (s && !seen.has(s.tick)) seen.set(s.tick, { wall: Date.now(), q: s.q });
        await sleep(1);
      }
    })();

    await sleep(300);
    const startTick = Math.max(...seen.keys());
    const startQ = seen.get(startTick).q;
    const plotBefore = await page.evaluate(() => ({ t: window.armview.plotLastTime, n: window.armview.plotRedraws, wall: Date.now() }));
    say(first, 'move 0.4 -1.1 0.5');
    // Joint 2 (the first of the program's three) goes to 0.4 rad.
    await until('the arm to reach the new pose', 20000, () => {
      const s = ring.latest();
      // Within what friction leaves a PD hold short (about 13 mrad at most).
      return s && Math.abs(s.q[1] - 0.4) < 0.02 && Math.abs(s.q[4] - 0.5) < 0.02;
    });
    await sleep(600);
    const plotAfter = await page.evaluate(() => ({ t: window.armview.plotLastTime, n: window.armview.plotRedraws, wall: Date.now() }));
    polling = false;
    await poller;
    // Every frame drawn while the arm moved and the poller watched the ring
    // (taken now: the screenshots below hold the page up, and a frame drawn
    // after the poller stopped has no publication time to measure from).
    const frames = await page.evaluate((t0) => window.armview.frames.filter((f) => f.tick > t0), startTick);
    await page.screenshot({ path: path.join(OUTDIR, 'armview-after-move.png') });
    // The 3D view is drawn in every screenshot of it: the arm's light
    // metal stands out of the dark background.
    const shares = [];
    for (let i = 0; i < 4; i++) {
      const box = await page.locator('#view3d').boundingBox();
      shares.push(brightShare(decodePng(await page.screenshot({ clip: box })), 100));
      await sleep(100);
    }
    check(Math.min(...shares) > 0.003, 'the 3D view shows the arm in every screenshot',
      shares.map((s) => `${(100 * s).toFixed(2)}%`).join(' '));

    const ticks = [...seen.keys()].sort((a, b) => a - b);
    const lags = [];
    let mismatched = 0, compared = 0;
    for (const f of frames) {
      // The newest tick the poller saw at or before the one drawn: the lag
      // measured from it is never shorter than the true one.
      let lo = 0, hi = ticks.length - 1, at = -1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        if (ticks[mid] <= f.tick) { at = mid; lo = mid + 1; } else hi = mid - 1;
      }
      if (at < 0) continue;
      const s = seen.get(ticks[at]);
      lags.push(f.wall - s.wall);
      if (ticks[at] === f.tick) {
        compared++;
        if (s.q.some((v, i) => Math.abs(v - f.q[i]) > 1e-5)) mismatched++;
      }
    }
    lags.sort((a, b) => a - b);
    const pct = (p) => lags[Math.min(lags.length - 1, Math.floor(p * lags.length))];
    const moved = frames.length ? frames[frames.length - 1].q : startQ;
    console.log(`frames drawn during the move: ${frames.length}; lag from publication to drawing: ` +
      `median ${pct(0.5)} ms, 90% ${pct(0.9)} ms, worst ${lags[lags.length - 1]} ms`);
    check(frames.length > 30, 'the view was redrawn as the arm moved', frames.length);
    check(compared > 0 && mismatched === 0, 'each frame shows the angles the ring held for its tick', `${mismatched} of ${compared}`);
    check(lags.length > 0 && pct(0.5) <= 100, 'the drawn angles follow the arm within 100 ms', `median ${pct(0.5)} ms`);
    check(Math.abs(moved[1] - 0.4) < 0.02 && Math.abs(moved[4] - 0.5) < 0.02 &&
      Math.abs(moved[2] - (Math.PI / 2 - 1.1)) < 0.02, 'the view ends at the pose moved to', moved.join(' '));
    const rate = (plotAfter.n - plotBefore.n) * 1000 / (plotAfter.wall - plotBefore.wall);
    // The page redraws at every animation frame that brought new rows; a
    // machine loaded by other work slows the browser's frames down for a
    // while, so the rate is judged on the best second of the move.
    const times = (await page.evaluate(() => window.armview.plotTimes)).filter((w) => w >= plotBefore.wall);
    let best = 0;
    for (let i = 0, k = 0; i < times.length; i++) {
      while (times[i] - times[k] > 1000) k++;
      best = Math.max(best, i - k + 1);
    }
    console.log(`plot redraws: ${rate.toFixed(1)} a second on average, ${best} in the best second`);
    check(plotAfter.t > plotBefore.t + 1, 'the plots advance with servo time', `${plotBefore.t} -> ${plotAfter.t}`);
    check(best >= 30, 'the plots are redrawn at least 30 times a second', best);
    const shown = await page.evaluate(() => ({
      power: document.getElementById('power').textContent,
      ring: document.getElementById('ring').textContent,
    }));
    check(shown.power === 'power on', 'the status shows the power on', shown.power);
    // The control program's own signals, when it publishes some, are on
    // the page under the names it gave them.
    const last = ring.latest();
    const names = ring.names();
    if (last && last.userCount > 0) {
      const want = names.slice(0, last.userCount).join(',');
      await until('the page to name the program\'s signals', 5000,
        () => page.evaluate((w) => (window.armview.signals || []).join(',') === w, want)).catch(() => {});
      const got = await page.evaluate(() => (window.armview.signals || []).join(','));
      check(got === want, 'the page shows the control program\'s own signals under their names', `${got} (ring: ${want})`);
    } else {
      console.log('(the control program publishes no signals of its own: not checked here)');
    }

    // The control program ends: armview keeps the last state on show.
    say(first, 'exit');
    await until('the first control program to end', 20000, () => first.control.exitCode_ !== null);
    await until('the page to show the end', 10000, () => page.evaluate(() => window.armview.ring === 'ended'));
    check(await page.evaluate(() => document.getElementById('power').textContent) === 'power off',
      'after the end the status shows the power off');
    await until('gather and user to end', 10000, () => first.gather.exitCode_ !== null && first.user.exitCode_ !== null);
    ring.close();
    const firstRun = await page.evaluate(() => window.armview.run);

    // A second control program: the page follows it.
    const second = session('second');
    await connectUser(second, 'second');
    await until('the page to follow the second run', 10000,
      () => page.evaluate((r) => window.armview.run !== r && window.armview.ring === 'running', firstRun));
    const framesBefore = await page.evaluate(() => window.armview.frames.length);
    await sleep(500);
    check(await page.evaluate(() => window.armview.frames.length) > framesBefore, 'the view follows the second run');
    second.control.kill('SIGKILL');   // dies without a word
    await until('the page to show the control program silent', 10000, () => page.evaluate(() => window.armview.ring === 'silent'));
    check(true, 'a control program that dies shows as silent');
    await page.screenshot({ path: path.join(OUTDIR, 'armview-after-runs.png') });
    check(armview.exitCode_ === null, 'armview outlives two control programs');
    check(problems.length === 0, 'no console error, page error or failed request', problems.join('; '));
    check(external.length === 0, 'the page fetched nothing from elsewhere', external.join(' '));
  } finally {
    await browser.close();
  }

  // Loopback names only; WebSockets from armview's own pages only.
  const host = `127.0.0.1:${port}`;
  const ws = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
  const cases = [
    ['the page by address', { Host: host }, '/', 200],
    ['the page by localhost', { Host: `localhost:${port}` }, '/', 200],
    ['the page for another host name (DNS rebinding)', { Host: 'example.com' }, '/', 403],
    ['a file outside the table', { Host: host }, '/../../etc/passwd', 404],
    ['the WebSocket from its own page', { ...ws, Host: host, Origin: `http://${host}` }, '/ws', 101],
    ['the WebSocket from another site', { ...ws, Host: host, Origin: 'http://example.com' }, '/ws', 403],
  ];
  for (const [what, headers, p, want] of cases) {
    const got = await request(port, headers, p);
    check(got === want, `armview answers ${what} with ${want}`, got);
  }
  const taken = spawn(ARMVIEW, ['--port', String(port), '--ring', RING], { stdio: 'ignore' });
  const code = await new Promise((r) => taken.on('exit', (c) => r(c)));
  check(code === 1, 'a second armview on a port in use ends with status 1', code);
  for (const bad of [['--port', '70000'], ['--port', 'x'], ['--ring', 'noslash'], ['--bogus', '1']]) {
    const p = spawn(ARMVIEW, bad, { stdio: 'ignore' });
    const c = await new Promise((r) => p.on('exit', (x) => r(x)));
    check(c === 2, `armview refuses ${bad.join(' ')}`, c);
  }
  armview.kill('SIGTERM');
  await until('armview to end on SIGTERM', 5000, () => armview.exitCode_ !== null);
  check(armview.exitCode_ === 0, 'armview ends cleanly on SIGTERM', armview.exitCode_);
}

run(main, 150, 'screenshots, logs');
