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

const PLOT_SECONDS = 10;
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
// antialiasing costs more than the frame rate can spare.
function webglKind() {
  try {
    const gl = document.createElement('canvas').getContext('webgl2');
    if (!gl) return null;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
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
  new ResizeObserver(resize).observe(view);
  resize();
}

function resize() {
  if (!renderer) return;
  const w = Math.max(view.clientWidth, 10), h = Math.max(view.clientHeight, 10);
  renderer.setSize(w, h, false);
  camera.aspect = w / h;
  camera.updateProjectionMatrix();
}

// --- the plots ----------------------------------------------------------

const data = { t: [], q: [[], [], [], [], [], []], tau: [[], [], [], [], [], []] };
let plotAngles = null, plotTorques = null, plotDirty = false;

function makePlot(el, title, unit, scale) {
  const series = [{ label: 'time (s)' }];
  for (let i = 0; i < 6; i++) series.push({ label: `joint ${i + 1}`, stroke: COLORS[i], width: 1.5,
    value: (u, v) => (v == null ? '-' : (v * scale).toFixed(2)) });
  return new uPlot({
    title, width: Math.max(el.clientWidth, 300), height: 220, series,
    scales: { x: { time: false } },
    axes: [{ label: 'servo time (s)' }, { label: unit, values: (u, vals) => vals.map((v) => (v * scale).toFixed(1)) }],
    legend: { live: false },
  }, [[], [], [], [], [], [], []], el);
}

function setUpPlots() {
  plotAngles = makePlot(document.getElementById('plotAngles'), 'joint angles', 'deg', DEG);
  plotTorques = makePlot(document.getElementById('plotTorques'), 'joint torques', 'N m', 1);
  new ResizeObserver(() => {
    for (const [p, id] of [[plotAngles, 'plotAngles'], [plotTorques, 'plotTorques']])
      p.setSize({ width: Math.max(document.getElementById(id).clientWidth, 300), height: 220 });
  }).observe(document.getElementById('plots'));
}

function clearData() {
  data.t.length = 0;
  for (let i = 0; i < 6; i++) data.q[i].length = 0, data.tau[i].length = 0;
  plotDirty = true;
}

function addRows(rows) {
  for (const r of rows) {
    const t = r[1];
    if (data.t.length && t <= data.t[data.t.length - 1]) continue;
    data.t.push(t);
    for (let i = 0; i < 6; i++) {
      data.q[i].push(r[2 + i]);
      data.tau[i].push(r[8 + i]);
    }
  }
  if (!data.t.length) return;
  const oldest = data.t[data.t.length - 1] - PLOT_SECONDS;
  let cut = 0;
  while (cut < data.t.length && data.t[cut] < oldest) cut++;
  if (cut) {
    data.t.splice(0, cut);
    for (let i = 0; i < 6; i++) data.q[i].splice(0, cut), data.tau[i].splice(0, cut);
  }
  plotDirty = true;
}

function redrawPlots() {
  if (!plotDirty || !plotAngles) return;
  plotDirty = false;
  plotAngles.setData([data.t, ...data.q]);
  plotTorques.setData([data.t, ...data.tau]);
  probe.plotRedraws++;
  probe.plotTimes.push(performance.timeOrigin + performance.now());
  if (probe.plotTimes.length > 2000) probe.plotTimes.splice(0, 500);
  probe.plotLastTime = data.t.length ? data.t[data.t.length - 1] : null;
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
  latest = msg.latest ? { run: msg.run, sample: msg.latest } : latest;
  showStatus(msg);
}

function connect() {
  const ws = new WebSocket(`ws://${location.host}/ws`);
  ws.onopen = () => badge('link', 'connected', 'ok');
  ws.onmessage = onMessage;
  ws.onclose = () => {
    badge('link', 'armview gone: retrying', 'bad');
    setTimeout(connect, 500);
  };
  ws.onerror = () => {};   // onclose follows and retries
}

function frame() {
  if (latest && (latest.sample.tick !== drawnTick || latest.run !== drawnRun)) {
    const q = latest.sample.q.map((v) => (v == null ? 0 : v));
    if (renderer) showPose(q);
    drawnTick = latest.sample.tick;
    drawnRun = latest.run;
    probe.frames.push({ wall: performance.timeOrigin + performance.now(), tick: drawnTick, q });
    if (probe.frames.length > 4000) probe.frames.splice(0, 1000);
  }
  if (renderer) {
    controls.update();
    renderer.render(scene, camera);
  }
  redrawPlots();
  requestAnimationFrame(frame);
}

setUp3d();
setUpPlots();
connect();
requestAnimationFrame(frame);
