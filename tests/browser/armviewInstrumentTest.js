// armview as an instrument, in a real headless browser (Debian's Chromium,
// driven by playwright-core), with a ring of known signals behind it
// (browser_signal_writer: q1 = 0.01 t rad, q2 = sin t rad, the program's
// own signals alpha = t, beta = -t, gamma = sin(t + 2)):
//
//   - the angle plot's axis is ticked at round degrees (1, 2 or 5 times a
//     power of ten apart) and spans the angles in degrees;
//   - the page holds more than a minute of history; pause freezes the
//     plots while rows keep coming; zoom, pan, a drag across a plot and the
//     mouse wheel move the window; live follows the newest again;
//   - the signal choice offers every joint's angle and torque and the
//     program's signals under their names, and hides what is unticked;
//   - the CSV export holds exactly the visible window's rows and the shown
//     signals, with values that match the known functions;
//   - the 3D view is never painted empty: screenshots after loading, after
//     resizes and over time all show the arm, and the canvas still holds
//     the drawing once a resize has been painted;
//   - the server: two Host headers are a bad request; WebSockets that never
//     read and connections that never ask fill every slot, yet the
//     operator's page gets in and keeps its data, and the ones that take
//     nothing are closed.
//
//   node armviewInstrumentTest.js ARMVIEW SIGNALWRITER OUTDIR
//
// Uses no system port (armview listens on a port the system chooses).

'use strict';
const fs = require('fs');
const net = require('net');
const path = require('path');
const { decodePng, brightShare } = require('./png.js');

const { harness } = require('./harness.js');

const [ARMVIEW, WRITER, OUTDIR] = process.argv.slice(2);
if (!OUTDIR) {
  console.error('usage: node armviewInstrumentTest.js ARMVIEW SIGNALWRITER OUTDIR');
  process.exit(2);
}
const RING = `/ka-armview-instrument-${process.pid}`;
const FAST_SECONDS = 75;   // servo time the writer publishes at ten times real time
const DEG = 180 / Math.PI;

const { check, start, sleep, until: untilEvery, readLog, launch, run } = harness(OUTDIR, RING);
const until = (what, ms, fn) => untilEvery(what, ms, fn, 50);

// One raw HTTP exchange: the status code of the answer (or 'closed').
function rawRequest(port, text) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(text));
    let got = '';
    s.on('data', (d) => { got += d; });
    s.on('error', () => {});
    s.on('close', () => {
      const m = got.match(/^HTTP\/1\.1 (\d+)/);
      resolve(m ? Number(m[1]) : 'closed');
    });
    setTimeout(() => s.destroy(), 5000);
  });
}

// The labels are ticks of one plot axis: equally spaced, 1, 2 or 5 times a
// power of ten apart (2.5 too), each a whole multiple of the spacing.
function roundTicks(labels) {
  const v = labels.filter((l) => l !== '').map(Number);
  if (v.length < 2 || v.some((x) => !Number.isFinite(x))) return `not numbers: ${labels.join(' ')}`;
  const step = v[1] - v[0];
  const mag = Math.pow(10, Math.floor(Math.log10(step)));
  const mant = step / mag;
  if (![1, 2, 2.5, 5].some((m) => Math.abs(mant - m) < 1e-6)) return `spacing ${step}`;
  for (let i = 1; i < v.length; i++)
    if (Math.abs(v[i] - v[i - 1] - step) > 1e-6 * mag) return `uneven ${labels.join(' ')}`;
  for (const x of v) if (Math.abs(x / step - Math.round(x / step)) > 1e-6) return `off the spacing: ${x}`;
  return '';
}

async function main() {
  const armview = start(ARMVIEW, ['--port', '0', '--ring', RING], 'armview.log');
  const url = await until('armview to print its address', 10000,
    () => (readLog('armview.log').match(/http:\/\/127\.0\.0\.1:(\d+)\//) || [])[0]);
  const port = Number(url.match(/:(\d+)\//)[1]);
  const host = `127.0.0.1:${port}`;

  const browser = await launch();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 1000 }, acceptDownloads: true });
    const page = await context.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    await page.goto(url, { waitUntil: 'load' });
    await until('the page to hear from armview', 10000, () => page.evaluate(() => window.armview && window.armview.messages > 0));

    // The 3D view is painted before any control program runs, and right
    // after loading.
    const view3d = async (tag) => {
      const box = await page.locator('#view3d').boundingBox();
      const png = await page.screenshot({ clip: box });
      fs.writeFileSync(path.join(OUTDIR, `view3d-${tag}.png`), png);
      return brightShare(decodePng(png), 100);
    };
    const shares = [['loaded', await view3d('loaded')]];

    start(WRITER, [RING, 'alpha,beta,gamma', '3', String(FAST_SECONDS)], 'writer.log');
    await until('the page to show the run', 10000, () => page.evaluate(() => window.armview.ring === 'running'));
    await until('the program\'s signals to be named', 10000,
      () => page.evaluate(() => (window.armview.signals || []).join(',') === 'alpha,beta,gamma'));
    check(true, 'the page names the program\'s signals as the ring does');
    const side = await page.evaluate(() => document.getElementById('sensors').textContent);
    check(/alpha = [-0-9.]+/.test(side) && /gamma = /.test(side), 'the status panel shows the program\'s signals by name', side);

    // The angle axis in degrees, while q2 swings through +-57.3 deg.
    await until('five seconds of history', 20000, () => page.evaluate(() => window.armview.window.history > 5));
    const axes = await page.evaluate(() => window.armview.axes);
    const angleLabels = axes.plotAngles || [];
    check(roundTicks(angleLabels) === '', 'the angle axis is ticked at round degrees', `${roundTicks(angleLabels)} (${angleLabels.join(' ')})`);
    const nums = angleLabels.filter((l) => l !== '').map(Number);
    check(Math.max(...nums) >= 40 && Math.min(...nums) <= -40 && Math.max(...nums.map(Math.abs)) < 120,
      'the angle axis spans the angles in degrees (q2 = sin t rad)', angleLabels.join(' '));
    check(roundTicks(axes.plotTorques || []) === '', 'the torque axis is ticked at round values', (axes.plotTorques || []).join(' '));

    for (const size of [[1100, 900], [1280, 1000]]) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      shares.push([`resized ${size.join('x')}`, await view3d(size.join('x'))]);
    }

    // More than a minute of history, all of it reachable.
    await until('the writer\'s fast minute', 30000, () => page.evaluate((s) => window.armview.window.to > s, FAST_SECONDS));
    const held = await page.evaluate(() => window.armview.window);
    check(held.history >= 60, 'the page holds more than a minute of history', `${held.history.toFixed(1)} s in ${held.rows} rows`);
    while ((await page.evaluate(() => window.armview.window.span)) < 64) await page.click('#zoomOut');
    await until('the redraw', 2000, () => page.evaluate(() => window.armview.window.span >= 64));
    const wide = await page.evaluate(() => window.armview.window);
    check(!wide.paused && wide.to - wide.from >= 60, 'zoomed out live, the plots show a minute and more', `${wide.from} .. ${wide.to}`);

    // Pause: the window stands still while rows keep coming.
    await page.click('#pause');
    const p0 = await page.evaluate(() => ({ w: window.armview.window, m: window.armview.messages }));
    await sleep(1200);
    const p1 = await page.evaluate(() => ({ w: window.armview.window, m: window.armview.messages,
      button: document.getElementById('pause').textContent }));
    check(p1.w.paused && p1.w.to === p0.w.to && p1.w.from === p0.w.from && p1.m > p0.m + 20,
      'paused, the plots stand still while the data keeps coming', `${p0.w.to} -> ${p1.w.to}, ${p1.m - p0.m} messages`);
    check(p1.w.rows > p0.w.rows && p1.button === 'resume', 'paused, the rows are still kept and the button offers to resume');

    // Zoom and pan while paused.
    await page.click('#zoomIn');
    const z = await page.evaluate(() => window.armview.window);
    check(Math.abs(z.span - p1.w.span / 2) < 1e-9 && Math.abs((z.from + z.to) - (p1.w.from + p1.w.to)) < 1e-6,
      'zoom in halves the window about its middle', `${p1.w.from}..${p1.w.to} -> ${z.from}..${z.to}`);
    while ((await page.evaluate(() => window.armview.window.span)) > 5) await page.click('#zoomIn');
    const before = await page.evaluate(() => window.armview.window);
    await page.click('#panBack');
    const back = await page.evaluate(() => window.armview.window);
    check(Math.abs(back.to - (before.to - before.span / 2)) < 1e-6 && back.span === before.span,
      'pan goes back half a window', `${before.to} -> ${back.to}`);
    for (let i = 0; i < 100; i++) {
      const w = await page.evaluate(() => window.armview.window);
      if (w.from - w.oldest < 0.6) break;
      await page.click('#panBack');
    }
    const start0 = await page.evaluate(() => window.armview.window);
    check(start0.from - start0.oldest < 0.6 && start0.from <= held.to - 60,
      'pan reaches back a minute and more', `${start0.from}..${start0.to} (oldest row ${start0.oldest})`);

    // A drag across the angle plot zooms to the stretch dragged over.
    await page.locator('#plotAngles .u-over').scrollIntoViewIfNeeded();
    const over = await page.locator('#plotAngles .u-over').boundingBox();
    const w0 = await page.evaluate(() => window.armview.window);
    const y = over.y + over.height / 2;
    // Each step in a frame of its own, as a hand would.
    await page.mouse.move(over.x + over.width * 0.25, y);
    await sleep(100);
    await page.mouse.down();
    await sleep(100);
    for (let k = 1; k <= 8; k++) {
      await page.mouse.move(over.x + over.width * (0.25 + 0.5 * k / 8), y);
      await sleep(30);
    }
    await page.mouse.up();
    await sleep(100);
    const dragged = await page.evaluate(() => window.armview.window);
    check(Math.abs(dragged.span - w0.span / 2) < w0.span * 0.03 &&
      Math.abs((dragged.from + dragged.to) / 2 - (w0.from + w0.to) / 2) < w0.span * 0.03,
      'a drag across a plot zooms to the stretch dragged over', `${w0.from}..${w0.to} -> ${dragged.from}..${dragged.to}`);
    await page.mouse.move(over.x + over.width / 2, y);
    await page.mouse.wheel(0, 100);
    await until('the wheel zoom', 2000, () => page.evaluate((s) => window.armview.window.span > s * 1.1, dragged.span));
    check(true, 'the mouse wheel zooms out');

    // The signal choice: every joint's angle and torque, the program's
    // signals by name; what is unticked is not drawn.
    const boxes = await page.evaluate(() => [...document.querySelectorAll('#choice input')].map((i) => i.dataset.signal));
    const want = ['q1', 'q2', 'q3', 'q4', 'q5', 'q6', 'tau1', 'tau2', 'tau3', 'tau4', 'tau5', 'tau6', 'alpha', 'beta', 'gamma'];
    check(want.every((s) => boxes.includes(s)), 'the signal choice offers every signal, the program\'s by name', boxes.join(' '));
    for (const s of ['q2', 'q3', 'q4', 'q5', 'q6', 'tau2', 'tau3', 'tau4', 'tau5', 'tau6', 'gamma'])
      await page.uncheck(`#choice input[data-signal="${s}"]`);
    const legend = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#plotAngles .u-legend .u-series')]
      .map((e) => [e.textContent.trim(), e.classList.contains('u-off')])));
    check(legend['joint 2'] === true && legend['joint 1'] === false, 'an unticked angle is taken off its plot', JSON.stringify(legend));

    // The CSV export of a known window.
    await page.click('#live');
    while ((await page.evaluate(() => window.armview.window.span)) > 3) await page.click('#zoomIn');
    await page.click('#pause');
    await page.click('#panBack');
    const shown = await page.evaluate(() => window.armview.window);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
    const csvPath = path.join(OUTDIR, 'export.csv');
    await download.saveAs(csvPath);
    const lines = fs.readFileSync(csvPath, 'utf8').trim().split('\n');
    const header = lines[0].split(',');
    check(header.join(',') === 'tick,time_s,q1_deg,tau1_Nm,alpha,beta', 'the CSV holds the time and the shown signals, named with units', header.join(','));
    const rows = lines.slice(1).map((l) => l.split(',').map(Number));
    const col = (n) => header.indexOf(n);
    let worst = 0, outside = 0, badTime = 0;
    for (const r of rows) {
      const t = r[col('time_s')];
      if (t < shown.from - 1e-9 || t > shown.to + 1e-9) outside++;
      if (Math.abs(t - r[col('tick')] / 1000) > 1e-5 * Math.max(1, t)) badTime++;
      worst = Math.max(worst, Math.abs(r[col('q1_deg')] - 0.01 * t * DEG) / 0.6,
        Math.abs(r[col('alpha')] - t) / Math.max(1, t), Math.abs(r[col('beta')] + t) / Math.max(1, t),
        Math.abs(r[col('tau1_Nm')] - (1 + 0.5 * Math.sin(t))));
    }
    const span = rows.length ? rows[rows.length - 1][1] - rows[0][1] : 0;
    check(rows.length > 100 && outside === 0 && span > shown.span - 0.05,
      'the CSV holds the visible window\'s rows, from edge to edge', `${rows.length} rows over ${span.toFixed(3)} s of ${shown.from}..${shown.to}, ${outside} outside`);
    check(badTime === 0 && worst < 1e-4, 'the CSV\'s values are the signals\' (q1 in degrees, alpha = t, beta = -t)', `worst ${worst}, ${badTime} times off`);
    await page.click('#live');
    const live = await until('live again', 3000, async () => {
      const w = await page.evaluate(() => window.armview.window);
      return !w.paused && w.to > shown.to + 1 ? w : null;
    });
    check(live.to > shown.to, 'live follows the newest rows again');

    // Never black: more screenshots over time, and the canvas keeps its
    // drawing through a resize that is painted before the next frame draws.
    for (let i = 0; i < 5; i++) {
      shares.push([`running ${i}`, await view3d(`running-${i}`)]);
      await sleep(150);
    }
    const darkest = shares.reduce((a, b) => (b[1] < a[1] ? b : a));
    check(darkest[1] > 0.003, `the 3D view shows the arm in all ${shares.length} screenshots`,
      shares.map(([k, v]) => `${k}: ${(100 * v).toFixed(2)}%`).join(', '));
    const kept = await page.evaluate(async () => {
      const view = document.getElementById('view3d');
      const canvas = view.querySelector('canvas');
      const out = [];
      for (let i = 0; i < 6; i++) {
        view.style.width = i % 2 ? '85%' : '';
        // After the frame that saw the new size has been painted, before
        // the next one draws.
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const gl = canvas.getContext('webgl2');
        const px = new Uint8Array(4 * 64);
        gl.readPixels(0, Math.floor(canvas.height / 2), 64, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
        out.push(px.some((v, k) => k % 4 === 3 && v > 0));
      }
      view.style.width = '';
      return out;
    });
    check(kept.every((x) => x), 'the 3D canvas holds a drawing after every resize is painted', kept.join(' '));

    // Hostile clients fill every slot: WebSockets that never read, and
    // connections that never ask.
    const hogs = [];
    const upgrade = `GET /ws HTTP/1.1\r\nHost: ${host}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
      'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n';
    for (let i = 0; i < 70; i++) {
      const s = net.connect(port, '127.0.0.1');
      const hog = { s, closed: false, reader: i < 50 };
      s.on('close', () => { hog.closed = true; });
      s.on('error', () => {});
      s.on('connect', () => { if (hog.reader) s.write(upgrade); });
      s.pause();   // reads nothing
      hogs.push(hog);
      await sleep(5);
    }
    await sleep(500);
    const connectsBefore = await page.evaluate(() => window.armview.connects);
    const fresh = await context.newPage();
    await fresh.goto(url, { waitUntil: 'load', timeout: 15000 });
    await until('the operator\'s page to hear from armview with every slot held', 15000,
      () => fresh.evaluate(() => window.armview && window.armview.messages > 0 && window.armview.ring === 'running'));
    check(true, 'with every slot held by clients that take nothing, the operator\'s page gets in');
    const late = await until('the history to reach the page that came late', 5000, async () => {
      const w = await fresh.evaluate(() => window.armview.window);
      return w.history > 60 ? w : null;
    }).catch(() => null);
    check(late !== null, 'a page that connects late gets more than a minute of history at once');
    const m0 = await page.evaluate(() => window.armview.messages);
    await sleep(KA_SEND_TIMEOUT_MS + 3000);
    const m1 = await page.evaluate(() => ({ m: window.armview.messages, c: window.armview.connects }));
    const f1 = await fresh.evaluate(() => window.armview.messages);
    check(m1.m > m0 + 100 && f1 > 100, 'the pages that read keep getting their data meanwhile', `${m1.m - m0}, ${f1}`);
    // Now read: a session the server has closed shows its end.
    for (const h of hogs) h.s.resume();
    await sleep(2000);
    const wsHogs = hogs.filter((h) => h.reader);
    const closed = wsHogs.filter((h) => h.closed).length;
    check(closed === wsHogs.length, 'every WebSocket that took nothing was closed by the server', `${closed} of ${wsHogs.length}`);
    check(m1.c - connectsBefore <= 1, 'the first page kept (or at once regained) its connection', m1.c - connectsBefore);
    for (const h of hogs) h.s.destroy();
    await fresh.close();

    // Clients that do read, as many as there are slots: the operator's
    // page still gets in (the oldest session makes room).
    const readers = [];
    for (let i = 0; i < 70; i++) {
      const s = net.connect(port, '127.0.0.1', () => s.write(upgrade));
      s.on('data', () => {});
      s.on('error', () => {});
      readers.push(s);
      await sleep(5);
    }
    await sleep(500);
    const third = await context.newPage();
    await third.goto(url, { waitUntil: 'load', timeout: 15000 });
    const gotIn = await until('the operator\'s page to get in among reading clients', 15000,
      () => third.evaluate(() => window.armview && window.armview.messages > 0)).catch(() => false);
    check(gotIn, 'with every slot held by clients that read, the operator\'s page still gets in');
    for (const s of readers) s.destroy();
    await third.close();

    check(problems.length === 0, 'no console error or page error', problems.join('; '));
    check(await page.evaluate(() => window.armview.contextLost) === 0, 'the WebGL context was never lost');
  } finally {
    await browser.close();
  }

  // Two Host headers: a bad request, whichever comes first.
  const dup = [
    [`GET / HTTP/1.1\r\nHost: ${host}\r\nHost: example.com\r\nConnection: close\r\n\r\n`, 400, 'two Host headers'],
    [`GET / HTTP/1.1\r\nHost: example.com\r\nHost: ${host}\r\nConnection: close\r\n\r\n`, 400, 'two Host headers, the loopback one last'],
    [`GET / HTTP/1.1\r\nHost: ${host}\r\nHost: ${host}\r\nConnection: close\r\n\r\n`, 400, 'the same Host twice'],
    [`GET / HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`, 200, 'one Host header'],
    [`GET /ws HTTP/1.1\r\nHost: ${host}\r\nOrigin: http://${host}\r\nOrigin: http://example.com\r\nConnection: Upgrade\r\n` +
      'Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n', 400, 'a WebSocket with two Origins'],
  ];
  for (const [text, want, what] of dup) {
    const got = await rawRequest(port, text);
    check(got === want, `armview answers ${what} with ${want}`, got);
  }
  check(armview.exitCode_ === null, 'armview survived it all');
  armview.kill('SIGTERM');
  await until('armview to end on SIGTERM', 5000, () => armview.exitCode_ !== null);
  check(armview.exitCode_ === 0, 'armview ends cleanly on SIGTERM', armview.exitCode_);
}

// armview's limit for a page that leaves its data unread (KaArmViewServer).
const KA_SEND_TIMEOUT_MS = 5000;

run(main, 200, 'screenshots, logs, the CSV');
