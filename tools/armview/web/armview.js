// The armview page: the arm in 3D, plots of the joint angles and torques
// over the last seconds, and the arm's status, from armview's WebSocket.
//
// window.armview exposes what the page has drawn, for tests and for anyone
// looking at the page from the browser's console: the last frames drawn
// (wall-clock time in ms since the epoch, the tick shown, its joint
// angles), and how often and how far the plots have advanced.

import * as THREE from 'three';
import { OrbitControls } from '/lib/OrbitControls.js';
import { pose } from '/puma560.js';

const PEDESTAL = 0.66;   // drawn only: the column the arm stands on (m)
const FLANGE = 0.06;     // drawn only: wrist centre to tool flange (m)
const STATUS = { POWER: 1, OVERRUN: 2, RECORDING: 4, FORCE: 8, ACCEL: 16, STOPPED: 32 };
const COLORS = ['#e6194b', '#3cb44b', '#4363d8', '#f58231', '#911eb4', '#008080'];
const DEG = 180 / Math.PI;

const probe = {
  frames: [],          // {wall, tick, q}: what the 3D view showed, newest last
  plotRedraws: 0,
  plotTimes: [],        // wall-clock times (ms) of the last plot redraws
  plotLastTime: null,  // servo time of the newest plotted row
  messages: 0,
  run: null,
  ring: 'waiting',
  webgl: false,
  connects: 0,         // WebSocket connections made
};
window.armview = probe;

// --- the 3D view --------------------------------------------------------

const view = document.getElementById('view3d');
let renderer = null, scene, camera, controls, arm;

function makeArm() {
  const group = new THREE.Group();
  const linkMat = new THREE.MeshStandardMaterial({ color: 0xc8ccd4, metalness: 0.3, roughness: 0.5 });
  const jointMat = new THREE.MeshStandardMaterial({ color: 0x3b6fd1, metalness: 0.2, roughness: 0.4 });
  const link = (radius) => {
    const m = new THREE.Mesh(new THREE.CylinderGeometry(radius, radius, 1, 20), linkMat);
    group.add(m);
    return m;
  };
  const joint = (radius) => {
    const m = new THREE.Mesh(new THREE.SphereGeometry(radius, 20, 14), jointMat);
    group.add(m);
    return m;
  };
  const pedestal = new THREE.Mesh(new THREE.CylinderGeometry(0.09, 0.12, PEDESTAL, 24), linkMat);
  pedestal.rotation.x = Math.PI / 2;
  pedestal.position.set(0, 0, -PEDESTAL / 2);
  group.add(pedestal);
  const parts = {
    group,
    links: [link(0.06), link(0.05), link(0.035), link(0.035), link(0.02)],
    joints: [joint(0.075), joint(0.06), joint(0.05), joint(0.04)],
    tool: new THREE.AxesHelper(0.12),
  };
  group.add(parts.tool);
  return parts;
}

const up = new THREE.Vector3(0, 1, 0);
function place(mesh, a, b) {
  const pa = new THREE.Vector3(...a), pb = new THREE.Vector3(...b);
  const d = pb.clone().sub(pa);
  const length = d.length();
  mesh.visible = length > 1e-6;
  if (!mesh.visible) return;
  mesh.position.copy(pa).addScaledVector(d, 0.5);
  mesh.quaternion.setFromUnitVectors(up, d.divideScalar(length));
  mesh.scale.set(1, length, 1);
}

function showPose(q) {
  const p = pose(q);
  const z6 = [p.R[0][2], p.R[1][2], p.R[2][2]];
  const flange = p.wrist.map((v, i) => v + FLANGE * z6[i]);
  const chain = [p.shoulder, p.shoulderSide, p.elbow, p.elbowOffset, p.wrist, flange];
  for (let i = 0; i < arm.links.length; i++) place(arm.links[i], chain[i], chain[i + 1]);
  arm.joints[0].position.set(...p.shoulder);
  arm.joints[1].position.set(...p.elbow);
  arm.joints[2].position.set(...p.wrist);
  arm.joints[3].position.set(...flange);
  const m = new THREE.Matrix4().set(
    p.R[0][0], p.R[0][1], p.R[0][2], flange[0],
    p.R[1][0], p.R[1][1], p.R[1][2], flange[1],
    p.R[2][0], p.R[2][1], p.R[2][2], flange[2],
    0, 0, 0, 1);
  arm.tool.matrix.copy(m);
  arm.tool.matrixAutoUpdate = false;
}

// null without WebGL; else whether it is drawn in software (no GPU), where
// antialiasing costs more than the frame rate can spare. The context asked
// is given back at once: a browser keeps only a few of them per page.
function webglKind() {
  try {
    const gl = document.createElement('canvas').getContext('webgl2');
    if (!gl) return null;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    return { software: /swiftshader|llvmpipe|software/i.test(name) };
  } catch (e) {
    return null;
  }
}

function setUp3d() {
  const kind = webglKind();
  if (!kind) {
    document.getElementById('nowebgl').hidden = false;
    return;
  }
  renderer = new THREE.WebGLRenderer({ antialias: !kind.software, preserveDrawingBuffer: true });
  probe.softwareGL = kind.software;
  renderer.setPixelRatio(window.devicePixelRatio);
  view.appendChild(renderer.domElement);
  scene = new THREE.Scene();
  scene.background = new THREE.Color(0x0d0f13);
  camera = new THREE.PerspectiveCamera(45, 1, 0.05, 20);
  camera.up.set(0, 0, 1);
  camera.position.set(1.6, -1.4, 0.9);
  controls = new OrbitControls(camera, renderer.domElement);
  controls.target.set(0.2, 0, 0.1);
  controls.update();
  scene.add(new THREE.HemisphereLight(0xffffff, 0x303040, 1.2));
  const sun = new THREE.DirectionalLight(0xffffff, 1.5);
  sun.position.set(2, -1, 3);
  scene.add(sun);
  const grid = new THREE.GridHelper(3, 30, 0x555555, 0x2a2a2a);
  grid.rotation.x = Math.PI / 2;
  grid.position.z = -PEDESTAL;
  scene.add(grid);
  arm = makeArm();
  scene.add(arm.group);
  showPose([0, 0, Math.PI / 2, 0, 0, 0]);
  probe.webgl = true;
  probe.contextLost = 0;
  // A lost context (the browser's GPU process restarted, or too busy) is
  // drawn again as soon as it is back; until then the canvas keeps the
  // last frame's place, not a black one.
  renderer.domElement.addEventListener('webglcontextlost', (ev) => { ev.preventDefault(); probe.contextLost++; });
  renderer.domElement.addEventListener('webglcontextrestored', () => { sized = ''; resize(); });
  new ResizeObserver(resize).observe(view);
  resize();
}

// Why the view once came out black: resizing a canvas clears its drawing
// buffer, and the browser runs resize observers after the frame's drawing
// and before it paints, so a frame whose layout changed the view's size was
// painted empty (a screenshot of it was black). A canvas is resized only
// when its size really changes, and drawn again at once, in the same frame.
let sized = '';
function resize() {
  if (!renderer) return;
  const w = Math.max(view.clientWidth, 10), h = Math.max(view.clientHeight, 10);
  const key = `${w}x${h}@${window.devicePixelRatio}`;
  if (key === sized) return;
  sized = key;
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(w, h, false);
  camera.aspect = w / h;
  camera.updateProjectionMatrix();
  draw3d();
}

function draw3d() {
  if (!renderer) return;
  controls.update();
  renderer.render(scene, camera);
}

// --- the plots ----------------------------------------------------------
//
// The page keeps the rows of the last HISTORY_SECONDS of servo time (as
// armview thins them: about 100 a second), whatever is shown. The plots show
// a window of `span` seconds that either follows the newest row (live) or
// stands still (paused, or moved by zoom and pan, which pause); the rows
// keep coming in while paused, so nothing is missed on resuming. Angles are
// kept in degrees, so the axis's ticks fall on round degrees.

const HISTORY_SECONDS = 120;
const HISTORY_ROWS = 40000;       // a bound however fast rows come
const SPAN_MIN = 0.05, SPAN_DEFAULT = 10;
const USER_SIGNALS = 8;

const data = {
  tick: [], t: [],
  q: [[], [], [], [], [], []],      // deg
  tau: [[], [], [], [], [], []],    // N m
  user: [[], [], [], [], [], [], [], []],
};
const win = { paused: false, span: SPAN_DEFAULT, end: null };   // end: null follows the newest
let userCount = 0, userNames = [];
let plotAngles = null, plotTorques = null, plotUser = null, userKey = '', plotDirty = false;
probe.window = { from: null, to: null, paused: false };
probe.axes = {};   // plot id -> the y axis's tick labels as last drawn

// The y axis's labels as drawn, recorded for the tests.
const axisValues = (id, digits) => (u, splits) => {
  const labels = splits.map((v) => (v == null ? '' : String(+v.toFixed(digits))));
  probe.axes[id] = labels;
  return labels;
};

function newest() { return data.t.length ? data.t[data.t.length - 1] : 0; }
function oldest() { return data.t.length ? data.t[0] : 0; }
function windowRange() {
  const to = win.end == null ? newest() : win.end;
  return [to - win.span, to];
}
// The first index with t >= x.
function lowerBound(x) {
  let lo = 0, hi = data.t.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (data.t[mid] < x) lo = mid + 1; else hi = mid;
  }
  return lo;
}

function makePlot(id, title, unit, labels, colors, digits) {
  const el = document.getElementById(id);
  const series = [{ label: 'time (s)' }];
  labels.forEach((label, i) => series.push({ label, stroke: colors[i % colors.length], width: 1.5,
    value: (u, v) => (v == null ? '-' : v.toFixed(digits)) }));
  const u = new uPlot({
    title, width: Math.max(el.clientWidth, 300), height: 220, series,
    scales: { x: { time: false, range: () => windowRange() } },
    axes: [{ label: 'servo time (s)' }, { label: unit, values: axisValues(id, 6) }],
    legend: { live: false },
    // A drag across a plot selects a stretch of time to zoom to.
    cursor: { drag: { x: true, y: false, setScale: false } },
    hooks: {
      setSelect: [(self) => {
        if (self.select.width > 2) {
          const a = self.posToVal(self.select.left, 'x'), b = self.posToVal(self.select.left + self.select.width, 'x');
          setWindow(b, b - a);
        }
        self.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
      }],
      setSeries: [() => syncChoice()],
    },
  }, [[], ...labels.map(() => [])], el);
  // The mouse wheel zooms in time about the point under it.
  u.over.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    const [from, to] = windowRange();
    const at = u.posToVal(ev.offsetX, 'x');
    const factor = ev.deltaY > 0 ? 1.25 : 0.8;
    const span = clampSpan(win.span * factor);
    const end = at + (to - at) * (span / (to - from));
    setWindow(end, span);
  }, { passive: false });
  return u;
}

function clampSpan(s) { return Math.min(Math.max(s, SPAN_MIN), HISTORY_SECONDS); }

// Moves the window to end at `end` (servo time) with `span` seconds; this
// pauses the plots (a window in the past does not follow the newest).
function setWindow(end, span) {
  win.span = clampSpan(span);
  const last = newest(), first = oldest();
  win.end = Math.max(Math.min(end, last), first + Math.min(win.span, last - first));
  win.paused = true;
  showWindowState();
  plotDirty = true;
}

function pause() {
  if (win.paused) return;
  win.paused = true;
  win.end = newest();
  showWindowState();
  plotDirty = true;
}

function resume() {
  win.paused = false;
  win.end = null;
  showWindowState();
  plotDirty = true;
}

function zoom(factor) {
  const [from, to] = windowRange();
  if (!win.paused) {
    // Live, the window keeps following the newest row: only its width changes.
    win.span = clampSpan(win.span * factor);
    showWindowState();
    plotDirty = true;
    return;
  }
  const mid = (from + to) / 2, span = clampSpan(win.span * factor);
  setWindow(mid + span / 2, span);
}

function pan(fraction) {
  const [, to] = windowRange();
  setWindow(to + fraction * win.span, win.span);
}

function showWindowState() {
  updateProbe();
  const pauseButton = $('pause');
  pauseButton.textContent = win.paused ? 'resume' : 'pause';
  pauseButton.classList.toggle('on', win.paused);
  const [from, to] = windowRange();
  $('window').textContent = `${win.paused ? 'paused' : 'live'}: ${from.toFixed(2)} s to ${to.toFixed(2)} s ` +
    `(${win.span < 1 ? (win.span * 1000).toFixed(0) + ' ms' : win.span.toFixed(win.span < 10 ? 1 : 0) + ' s'}; ` +
    `history ${(newest() - oldest()).toFixed(0)} s)`;
}

function userLabels() {
  const out = [];
  for (let i = 0; i < userCount; i++) out.push(userNames[i] || `signal ${i + 1}`);
  return out;
}

// The program's own signals: one plot of as many series as it publishes,
// made again when their number or names change.
function makeUserPlot() {
  const key = userLabels().join(',');
  if (key === userKey && (plotUser || !userCount)) return;
  const shown = plotUser ? Object.fromEntries(plotUser.series.slice(1).map((s) => [s.label, s.show])) : {};
  if (plotUser) plotUser.destroy();
  plotUser = null;
  userKey = key;
  $('noUser').hidden = userCount > 0;
  if (userCount) {
    plotUser = makePlot('plotUser', 'the program\'s own signals', 'value', userLabels(), USER_COLORS, 4);
    plotUser.series.forEach((s, i) => { if (i && shown[s.label] === false) plotUser.setSeries(i, { show: false }); });
  }
  makeChoice();
  plotDirty = true;
}

const USER_COLORS = ['#000000', '#e6194b', '#3cb44b', '#4363d8', '#f58231', '#911eb4', '#008080', '#9a6324'];
const PLOTS = () => [
  { id: 'angles', plot: plotAngles, what: 'joint angles', prefix: 'q', unit: 'deg' },
  { id: 'torques', plot: plotTorques, what: 'joint torques', prefix: 'tau', unit: 'N m' },
  { id: 'user', plot: plotUser, what: 'the program\'s signals', prefix: '', unit: '' },
];

// The signal choice: one box for each series of each plot.
function makeChoice() {
  const box = $('choice');
  box.textContent = '';
  for (const p of PLOTS()) {
    if (!p.plot) continue;
    const set = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = p.what;
    set.appendChild(legend);
    p.plot.series.forEach((s, i) => {
      if (!i) return;
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.type = 'checkbox';
      input.checked = s.show;
      input.dataset.signal = signalName(p, i);
      input.addEventListener('change', () => { p.plot.setSeries(i, { show: input.checked }); plotDirty = true; });
      label.appendChild(input);
      label.appendChild(document.createTextNode(' ' + signalName(p, i)));
      set.appendChild(label);
    });
    box.appendChild(set);
  }
}

function signalName(p, i) { return p.prefix ? `${p.prefix}${i}` : userLabels()[i - 1]; }

// A legend click in a plot shows or hides a series too: the boxes follow.
function syncChoice() {
  for (const p of PLOTS()) {
    if (!p.plot) continue;
    p.plot.series.forEach((s, i) => {
      const input = i && $('choice').querySelector(`input[data-signal="${CSS.escape(signalName(p, i))}"]`);
      if (input) input.checked = s.show;
    });
  }
}

function setUpPlots() {
  const joints = [1, 2, 3, 4, 5, 6].map((j) => `joint ${j}`);
  plotAngles = makePlot('plotAngles', 'joint angles', 'deg', joints, COLORS, 2);
  plotTorques = makePlot('plotTorques', 'joint torques', 'N m', joints, COLORS, 2);
  makeChoice();
  new ResizeObserver(() => {
    for (const [p, id] of [[plotAngles, 'plotAngles'], [plotTorques, 'plotTorques'], [plotUser, 'plotUser']])
      if (p) p.setSize({ width: Math.max(document.getElementById(id).clientWidth, 300), height: 220 });
  }).observe(document.getElementById('plotGrid'));
  $('pause').addEventListener('click', () => (win.paused ? resume() : pause()));
  $('live').addEventListener('click', resume);
  $('zoomIn').addEventListener('click', () => zoom(0.5));
  $('zoomOut').addEventListener('click', () => zoom(2));
  $('panBack').addEventListener('click', () => pan(-0.5));
  $('panAhead').addEventListener('click', () => pan(0.5));
  $('export').addEventListener('click', exportCsv);
  showWindowState();
}

function clearData() {
  data.tick.length = 0;
  data.t.length = 0;
  for (const a of [...data.q, ...data.tau, ...data.user]) a.length = 0;
  if (win.paused) win.end = 0;
  plotDirty = true;
}

function addRows(rows) {
  const had = newest();
  for (const r of rows) {
    const t = r[1];
    if (t == null || (data.t.length && t <= data.t[data.t.length - 1])) continue;
    data.tick.push(r[0]);
    data.t.push(t);
    for (let i = 0; i < 6; i++) {
      data.q[i].push(r[2 + i] == null ? null : r[2 + i] * DEG);
      data.tau[i].push(r[8 + i]);
    }
    for (let i = 0; i < USER_SIGNALS; i++) data.user[i].push(14 + i < r.length ? r[14 + i] : null);
  }
  if (!data.t.length) return;
  // The history is cut a second's worth at a time, not row by row.
  const limit = newest() - HISTORY_SECONDS;
  if (data.t[0] < limit - 1 || data.t.length > HISTORY_ROWS + 1000) {
    let cut = lowerBound(limit);
    cut = Math.max(cut, data.t.length - HISTORY_ROWS);
    for (const a of [data.tick, data.t, ...data.q, ...data.tau, ...data.user]) a.splice(0, cut);
  }
  // A window standing still is drawn again only when rows came into it.
  if (!win.paused || had <= win.end) plotDirty = true;
  updateProbe();
}

// The window as the page holds it now (the plots draw it at the next frame).
function updateProbe() {
  const [from, to] = windowRange();
  probe.window = { from, to, paused: win.paused, span: win.span, oldest: oldest(), newest: newest(),
    history: newest() - oldest(), rows: data.t.length };
}

// The rows of the window [from, to], with one more on each side so that
// the lines reach the plot's edges.
function windowRows() {
  const [from, to] = windowRange();
  const a = Math.max(lowerBound(from) - 1, 0);
  const b = Math.min(lowerBound(to) + 1, data.t.length);
  return [a, b];
}

function redrawPlots() {
  if (!plotDirty || !plotAngles) return;
  plotDirty = false;
  const [a, b] = windowRows();
  const t = data.t.slice(a, b);
  plotAngles.setData([t, ...data.q.map((s) => s.slice(a, b))]);
  plotTorques.setData([t, ...data.tau.map((s) => s.slice(a, b))]);
  if (plotUser) plotUser.setData([t, ...data.user.slice(0, userCount).map((s) => s.slice(a, b))]);
  updateProbe();
  probe.plotRedraws++;
  probe.plotTimes.push(performance.timeOrigin + performance.now());
  if (probe.plotTimes.length > 2000) probe.plotTimes.splice(0, 500);
  probe.plotLastTime = t.length ? t[t.length - 1] : null;
  showWindowState();
}

// --- the CSV export -----------------------------------------------------
//
// The rows inside the visible window, with the shown signals of every plot,
// in the units the plots show (angles in degrees). The header row names
// each column with its unit.

function csvText() {
  const [from, to] = windowRange();
  const cols = [{ name: 'tick', get: (k) => data.tick[k], digits: null }, { name: 'time_s', get: (k) => data.t[k], digits: 6 }];
  for (const p of PLOTS()) {
    if (!p.plot) continue;
    p.plot.series.forEach((s, i) => {
      if (!i || !s.show) return;
      const name = signalName(p, i);
      const src = p.id === 'angles' ? data.q[i - 1] : p.id === 'torques' ? data.tau[i - 1] : data.user[i - 1];
      cols.push({ name: p.unit ? `${name}_${p.unit === 'deg' ? 'deg' : 'Nm'}` : name, get: (k) => src[k], digits: 7 });
    });
  }
  const lines = [cols.map((c) => c.name).join(',')];
  for (let k = lowerBound(from); k < data.t.length && data.t[k] <= to; k++)
    lines.push(cols.map((c) => {
      const v = c.get(k);
      return v == null ? '' : c.digits == null ? String(v) : String(+v.toPrecision(c.digits));
    }).join(','));
  return { text: lines.join('\n') + '\n', from, to, rows: lines.length - 1 };
}

function exportCsv() {
  const { text, from, to } = csvText();
  const blob = new Blob([text], { type: 'text/csv' });
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = `armview-${probe.run || 'none'}-${from.toFixed(3)}-${to.toFixed(3)}.csv`;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// --- status -------------------------------------------------------------

const $ = (id) => document.getElementById(id);
function badge(id, text, cls) {
  const el = $(id);
  el.textContent = text;
  el.className = 'badge' + (cls ? ' ' + cls : '');
}

const jointRows = [];
(function makeTable() {
  const body = $('joints').tBodies[0];
  for (let i = 0; i < 6; i++) {
    const tr = body.insertRow();
    for (let k = 0; k < 4; k++) tr.insertCell();
    tr.cells[0].textContent = `${i + 1}`;
    tr.cells[0].style.color = COLORS[i];
    jointRows.push(tr);
  }
})();

const fmt = (v, scale, digits) => (v == null ? '-' : (v * scale).toFixed(digits));

function showStatus(msg) {
  const ringText = { waiting: 'no control program', running: 'running', silent: 'control program silent',
    ended: 'control program ended' }[msg.ring] || msg.ring;
  badge('ring', ringText, msg.ring === 'running' ? 'ok' : msg.ring === 'waiting' ? '' : 'warn');
  const s = msg.latest;
  if (!s) {
    badge('power', 'power ?', '');
    badge('overrun', 'no overrun', '');
    badge('recording', 'not recording', '');
    $('clock').textContent = '';
    return;
  }
  badge('power', s.status & STATUS.POWER ? 'power on' : 'power off', s.status & STATUS.POWER ? 'ok' : 'bad');
  badge('overrun', s.status & STATUS.OVERRUN ? `overrun: +${s.missed} ticks` : 'no overrun',
    s.status & STATUS.OVERRUN ? 'bad' : '');
  badge('recording', s.status & STATUS.RECORDING ? `recording ${s.recorded}/${s.recordCount}` : 'not recording',
    s.status & STATUS.RECORDING ? 'warn' : '');
  $('clock').textContent = `t = ${fmt(s.time, 1, 3)} s   tick ${s.tick}   ${msg.rate} Hz`;
  for (let i = 0; i < 6; i++) {
    jointRows[i].cells[1].textContent = fmt(s.q[i], DEG, 2);
    jointRows[i].cells[2].textContent = fmt(s.dq[i], DEG, 1);
    jointRows[i].cells[3].textContent = fmt(s.tau[i], 1, 2);
  }
  const lines = [];
  if (s.status & STATUS.FORCE) lines.push('force ' + s.force.map((v) => fmt(v, 1, 2)).join(' '));
  if (s.status & STATUS.ACCEL) lines.push('accel ' + s.accel.map((v) => fmt(v, 1, 2)).join(' '));
  if (Array.isArray(s.user))
    s.user.forEach((v, i) => lines.push(`${userLabels()[i] || 'signal ' + (i + 1)} = ${fmt(v, 1, 4)}`));
  $('sensors').textContent = lines.join('\n');
  $('run').textContent = `${msg.name}  run ${msg.run}  pid ${msg.pid}` + (s.status & STATUS.STOPPED ? '  (stopped)' : '');
}

// --- the link to armview ------------------------------------------------

let latest = null, drawnTick = null, drawnRun = null;

function onMessage(ev) {
  let msg;
  try {
    msg = JSON.parse(ev.data);
  } catch (e) {
    return;
  }
  if (msg.type !== 'frame') return;
  probe.messages++;
  probe.ring = msg.ring;
  if (msg.run !== probe.run) {
    probe.run = msg.run;
    clearData();
  }
  addRows(msg.rows || []);
  const count = msg.latest && Array.isArray(msg.latest.user) ? Math.min(msg.latest.user.length, USER_SIGNALS) : userCount;
  const names = Array.isArray(msg.names) ? msg.names.slice(0, USER_SIGNALS).map((n) => String(n)) : userNames;
  if (count !== userCount || names.join(',') !== userNames.join(',')) {
    userCount = count;
    userNames = names;
    makeUserPlot();
  }
  probe.signals = userLabels();
  latest = msg.latest ? { run: msg.run, sample: msg.latest } : latest;
  showStatus(msg);
}

function connect() {
  const ws = new WebSocket(`ws://${location.host}/ws`);
  ws.onopen = () => {
    probe.connects++;
    badge('link', 'connected', 'ok');
  };
  ws.onmessage = onMessage;
  ws.onclose = () => {
    badge('link', 'armview gone: retrying', 'bad');
    setTimeout(connect, 500);
  };
  ws.onerror = () => {};   // onclose follows and retries
}

function frame() {
  if (latest && (latest.sample.tick !== drawnTick || latest.run !== drawnRun)) {
    const q = latest.sample.q.map((v) => (Number.isFinite(v) ? v : 0));
    if (renderer) showPose(q);
    drawnTick = latest.sample.tick;
    drawnRun = latest.run;
    probe.frames.push({ wall: performance.timeOrigin + performance.now(), tick: drawnTick, q });
    if (probe.frames.length > 4000) probe.frames.splice(0, 1000);
  }
  draw3d();
  redrawPlots();
  requestAnimationFrame(frame);
}

setUp3d();
setUpPlots();
connect();
requestAnimationFrame(frame);
