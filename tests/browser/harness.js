// What both browser tests of armview share: checks that count, child
// programs that die with the test, waiting for a condition, the logs, the
// headless browser (Debian's Chromium) and the run's end.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const { chromium } = require(path.join(root, 'tools', 'armview', 'node_modules', 'playwright-core'));

// outdir: where logs and artifacts go; ring: the telemetry ring's name,
// removed at the end.
function harness(outdir, ring) {
  fs.mkdirSync(outdir, { recursive: true });
  const counts = { passed: 0, failed: 0 };
  function check(ok, what, detail) {
    if (ok) {
      counts.passed++;
      console.log(`ok: ${what}`);
    } else {
      counts.failed++;
      console.log(`FAILED: ${what}${detail !== undefined ? ': ' + detail : ''}`);
    }
    return ok;
  }

  const children = [];
  // options.env: the child's environment; options.stdin: a pipe to it.
  function start(program, args, logName, options = {}) {
    const log = fs.openSync(path.join(outdir, logName), 'w');
    const child = spawn(program, args, { env: options.env || process.env, stdio: [options.stdin ? 'pipe' : 'ignore', log, log] });
    child.exitCode_ = null;
    child.on('exit', (code, signal) => { child.exitCode_ = code !== null ? code : 128 + (os.constants.signals[signal] || 0); });
    children.push(child);
    return child;
  }
  function killAll() {
    for (const c of children) if (c.exitCode_ === null) try { c.kill('SIGKILL'); } catch (e) { /* gone */ }
  }
  process.on('exit', () => {
    killAll();
    try { fs.unlinkSync('/dev/shm' + ring); } catch (e) { /* already gone */ }
  });

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  async function until(what, ms, fn, everyMs = 20) {
    const end = Date.now() + ms;
    for (;;) {
      const v = await fn();
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out (${ms} ms) waiting for ${what}`);
      await sleep(everyMs);
    }
  }
  const readLog = (name) => { try { return fs.readFileSync(path.join(outdir, name), 'utf8'); } catch (e) { return ''; } };

  // Debian's Chromium, headless, with software WebGL (the machine may have
  // no GPU at all) and nothing that reaches out to the network.
  const launch = () => chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--enable-unsafe-swiftshader'],
  });

  // Runs main() within seconds, then reports and exits with the result.
  function run(main, seconds, artifacts) {
    const deadline = setTimeout(() => {
      console.log(`FAILED: the test took longer than ${seconds} s`);
      killAll();
      process.exit(1);
    }, seconds * 1000);
    main().catch((e) => { counts.failed++; console.log('FAILED: ' + e.message); }).finally(() => {
      clearTimeout(deadline);
      console.log(`artifacts (${artifacts}): ${outdir}`);
      console.log(`${counts.passed} passed, ${counts.failed} failed`);
      killAll();
      process.exit(counts.failed ? 1 : 0);
    });
  }

  return { check, start, killAll, sleep, until, readLog, launch, run, counts };
}

module.exports = { harness };
