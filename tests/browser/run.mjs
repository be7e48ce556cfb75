// Fidelity tests: each page under $WEBCRATE_FIXTURES/pages is served on
// 127.0.0.1, rendered live in headless chromium, saved with the real webcrate
// binary, and the archive rendered again from disk. The two shots must match
// pixel for pixel and the archive must hold exactly the resources the page's
// manifest lists.
//
//   WEBCRATE=build/webcrate WEBCRATE_FIXTURES=tests/fixtures node tests/browser/run.mjs [page ...]
//
// CHROMIUM overrides the browser (default: chromium on PATH). KEEP=1 keeps
// the work folders, with all shots, of passing pages too.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './lib/server.mjs';
import { parseArchive, withoutPart, withLocation, decodeWords } from './lib/mhtml.mjs';
import { comparePngs } from './lib/pixels.mjs';
import { findChromium, launchArgs } from './lib/launch.mjs';
import { elementOutline, outlineDifference } from './lib/tree.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WEBCRATE = process.env.WEBCRATE || 'webcrate';
const FIXTURES = path.resolve(process.env.WEBCRATE_FIXTURES || path.join(here, '..', 'fixtures'));
const PAGES = path.join(FIXTURES, 'pages');
const KEEP = process.env.KEEP === '1';

const VIEWPORT = { width: 1280, height: 800 };
// An opened archive shows form controls as disabled, so they are painted over in both shots.
const MASKED = 'input, button, select, textarea';
const MASK_COLOR = '#FF00FF';
// Requests chromium makes on its own, not on the page's behalf.
const BROWSER_OWN = new Set(['favicon.ico']);

// A failure of the harness or the fixture itself: never excused by known_gap.
class HarnessError extends Error {}

// The file a listed resource is served from: the server ignores queries
// and decodes percent-escapes.
function fileOf(resource) {
  const file = resource.split('#')[0].split('?')[0];
  try { return decodeURIComponent(file); } catch { return file; }
}

function loadManifest(dir) {
  const file = path.join(dir, 'manifest.json');
  const m = JSON.parse(fs.readFileSync(file, 'utf8'));
  if (!Array.isArray(m.resources)) throw new HarnessError(`${file}: "resources" must be a list`);
  for (const r of m.resources) {
    // A resource referenced under a fragment or a query is one file stored once per address.
    const file = fileOf(r);
    if (!fs.existsSync(path.join(dir, file)) && !(file in (m.redirects ?? {}))) {
      throw new HarnessError(`${file}: listed resource ${r} is neither a file nor a redirect`);
    }
  }
  if (m.live_only !== undefined && !Array.isArray(m.live_only)) throw new HarnessError(`${file}: "live_only" must be a list`);
  m.dpr ??= [1];
  return m;
}

// A reader's wheel: a step this long, then a pause longer than the 200 ms
// that scroll handlers are commonly throttled to; at the end, the page is
// taken to have stopped growing once it stayed as it was for READER_STILL.
const READER_STEP = 400;
const READER_PAUSE = 300;
const READER_STILL = 1500;
const READER_LIMIT = 30_000;
// Quiet, as a reader sees it: no DOM change for this long, nothing that ends still running.
const READER_QUIET = 500;

// Where the page stands: its height, and whether it is scrolled to its end.
function standing(page) {
  return page.evaluate(() => {
    const height = document.scrollingElement.scrollHeight;
    return { height, top: scrollY, atEnd: scrollY + innerHeight >= height - 1 };
  });
}

// Until the page has had no DOM change for `quiet` ms and its animations
// that end have ended, or `limit` ms have passed.
function waitForQuiet(page, quiet, limit) {
  return page.evaluate(([quietFor, limitMs]) => new Promise((done) => {
    const started = performance.now();
    let changed = started;
    const observer = new MutationObserver(() => { changed = performance.now(); });
    observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    const ending = () => document.getAnimations().some((a) => a.playState === 'running' &&
      Number.isFinite(a.effect?.getComputedTiming().endTime));
    const check = () => {
      const now = performance.now();
      if ((now - changed >= quietFor && !ending()) || now - started >= limitMs) {
        observer.disconnect();
        done();
      } else {
        setTimeout(check, 50);
      }
    };
    check();
  }), [quiet, limit]);
}

// Reads the page as a reader does before looking at it: down to its end with
// the mouse wheel, a step at a time, until it stops growing (a feed), then
// back to the top and left until it is quiet (what the scroll set moving).
async function readToTheEnd(page) {
  await page.mouse.move(VIEWPORT.width / 2, VIEWPORT.height / 2);
  const started = Date.now();
  let last = await standing(page);
  let still = 0;
  while (still < READER_STILL && Date.now() - started < READER_LIMIT) {
    await page.mouse.wheel(0, READER_STEP);
    await page.waitForTimeout(READER_PAUSE);
    const now = await standing(page);
    still = now.atEnd && now.height === last.height ? still + READER_PAUSE : 0;
    last = now;
  }
  while (last.top > 0 && Date.now() - started < READER_LIMIT) {
    await page.mouse.wheel(0, -last.top);
    await page.waitForTimeout(READER_PAUSE);
    last = await standing(page);
  }
  await waitForQuiet(page, READER_QUIET, READER_LIMIT);
}

// Live pages that scripts build are shot with scripts on; an archive, as it
// opens, always without. With `tree` ('live' or 'archive') the element tree
// is read too, once the shot is taken, and kept in `trees`. With `reader`
// the page is first read to its end and back (readToTheEnd).
async function shoot(browser, url, dpr, scripts = false, tree = null, trees = {}, reader = false) {
  const context = await browser.newContext({
    javaScriptEnabled: scripts, viewport: VIEWPORT, deviceScaleFactor: dpr, reducedMotion: 'reduce',
  });
  try {
    const page = await context.newPage();
    await page.goto(url, { waitUntil: 'load', timeout: 30_000 });
    // Settles late loads such as fonts and images found by layout.
    await page.waitForLoadState('networkidle', { timeout: 30_000 });
    if (reader) await readToTheEnd(page);
    const shot = await page.screenshot({
      fullPage: false, animations: 'disabled', caret: 'hide',
      mask: [page.locator(MASKED)], maskColor: MASK_COLOR,
    });
    if (tree) trees[tree] = await elementOutline(page, tree);
    return shot;
  } finally {
    await context.close();
  }
}

// Normalises an address so that raw and percent-encoded spellings compare equal.
function canonical(href) {
  try { return new URL(href).href; } catch { return href; }
}

function completeness(archive, expected) {
  const found = archive.parts.map((p) => p.headers.get('content-location')).filter(Boolean).map(canonical);
  const foundSet = new Set(found);
  const missing = [...expected].filter((u) => !foundSet.has(u));
  const unexpected = [...foundSet].filter((u) => !expected.has(u));
  const duplicated = found.filter((u, i) => found.indexOf(u) !== i);
  const unlocated = archive.parts.length - found.length;
  return { found: foundSet.size, expected: expected.size, missing, unexpected, duplicated, unlocated };
}

// Each part must hold the answer to a request for exactly its address, less
// the fragment, byte for byte: a server may answer "/x/" and "/x/?"
// differently.
function targetProblems(archive, serverUrl, targets) {
  const origin = serverUrl.replace(/\/$/, '');
  const asked = new Set(targets);
  const out = [];
  for (const part of archive.parts) {
    const location = part.headers.get('content-location');
    if (!location) continue;
    if (!location.startsWith(origin + '/')) {
      out.push(`part ${location} is not from the fixture server`);
      continue;
    }
    const target = location.slice(origin.length).split('#')[0];
    if (!asked.has(target)) out.push(`part ${location} was never asked for as ${target} (asked: ${[...asked].join(' ')})`);
  }
  return out;
}

function completenessProblems(c) {
  const out = [];
  if (c.missing.length) out.push(`missing ${c.missing.join(' ')}`);
  if (c.unexpected.length) out.push(`unexpected ${c.unexpected.join(' ')}`);
  if (c.duplicated.length) out.push(`duplicated ${c.duplicated.join(' ')}`);
  if (c.unlocated) out.push(`${c.unlocated} part(s) without Content-Location`);
  return out;
}

// Asynchronous on purpose: the fixture server lives in this process and must
// keep answering while webcrate runs.
function runWebcrate(title, url, outDir, browserPath) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env };
    delete env.WEBCRATE_BROWSER;
    if (browserPath) env.WEBCRATE_BROWSER = browserPath;
    const child = spawn(WEBCRATE, [title, url, outDir], { stdio: ['ignore', 'pipe', 'pipe'], env });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 120_000);
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(new HarnessError(`cannot run ${WEBCRATE}: ${e.message}`));
    });
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status: signal ? `killed by ${signal}` : status, stdout, stderr });
    });
  });
}

// Paths a live render may request: the listed resources, what redirects
// lead to, what only the live page needs, and the page itself.
function allowedLivePaths(manifest) {
  const allowed = new Set(['', 'index.html', ...manifest.resources.map(fileOf), ...(manifest.live_only ?? []).map(fileOf)]);
  if (manifest.lands_on) allowed.add(fileOf(manifest.lands_on));
  for (const to of Object.values(manifest.redirects ?? {})) {
    allowed.add(fileOf((typeof to === 'string' ? to : to.to).replace(/^\/+/, '')));
  }
  return allowed;
}

async function runPage(browser, name) {
  const dir = path.join(PAGES, name);
  const manifest = loadManifest(dir);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `webcrate-browser-${name}-`));
  const result = { name, manifest, work, problems: [], harness: [], figures: [], shots: {} };

  const server = await startServer(dir, manifest);
  let archiveFile;
  try {
    server.setPhase('live');
    result.trees = {};
    for (const dpr of manifest.dpr) {
      const tree = manifest.scripts && dpr === manifest.dpr[0] ? 'live' : null;
      const reader = manifest.reader_scrolls === true;
      const live = await shoot(browser, server.url, dpr, manifest.scripts, tree, result.trees, reader);
      const again = await shoot(browser, server.url, dpr, manifest.scripts, null, {}, reader);
      const steady = comparePngs(live, again);
      if (steady.differing) {
        fs.writeFileSync(path.join(work, `live-dpr${dpr}-again.png`), again);
        result.harness.push(`live page renders differently twice at dpr ${dpr} (${steady.differing} px)`);
      }
      result.shots[dpr] = live;
    }
    const allowed = allowedLivePaths(manifest);
    // A query is part of the address the archive must hold, so one the page asks with must be listed as asked.
    const queried = new Set([...manifest.resources, ...(manifest.live_only ?? [])]
      .map((r) => canonical(new URL(r.split('#')[0], server.url).href)));
    for (const e of server.log.filter((x) => x.phase === 'live')) {
      if (BROWSER_OWN.has(e.path)) continue;
      if (e.status >= 400) result.harness.push(`live page got ${e.status} for ${e.url}`);
      else if (!allowed.has(e.path)) result.harness.push(`live page loads ${e.path}, which the manifest does not list`);
      else if (e.url.includes('?') && !queried.has(canonical(new URL(e.url, server.url).href))) {
        result.harness.push(`live page asks for ${e.url}, which the manifest does not list with that query`);
      }
    }

    server.setPhase('capture');
    const outDir = path.join(work, 'out');
    fs.mkdirSync(outDir);
    const title = manifest.title ?? name;
    const r = await runWebcrate(title, server.url, outDir, manifest.scripts ? findChromium() : '');
    if (r.status !== 0) {
      result.problems.push(`webcrate exit ${r.status}: ${r.stderr.trim()}`);
      return result;
    }
    for (const e of server.log.filter((x) => x.phase === 'capture' && x.status >= 400)) {
      result.problems.push(`webcrate fetched ${e.url} (${e.status})`);
    }
    result.capturedTargets = server.log.filter((x) => x.phase === 'capture').map((x) => x.url);
    const written = fs.readdirSync(outDir);
    archiveFile = path.join(outDir, `${title}.mht`);
    if (written.length !== 1 || !fs.existsSync(archiveFile)) {
      result.problems.push(`expected only "${title}.mht" in the output folder, found ${JSON.stringify(written)}`);
      return result;
    }
  } finally {
    // The archive is rendered with nothing listening, so it cannot borrow from the server.
    await server.close();
  }
  result.archiveFile = archiveFile;
  result.serverUrl = server.url;
  await checkArchive(browser, result, fs.readFileSync(archiveFile));
  return result;
}

// Completeness and pixels of one archive against the live shots in `result`.
async function checkArchive(browser, result, buffer, label = '') {
  const { manifest, work } = result;
  let archive;
  try {
    archive = parseArchive(buffer);
  } catch (e) {
    result.problems.push(`archive unreadable: ${e.message}`);
    return;
  }
  // A page that sends its reader on is archived as the document it lands on.
  const page = manifest.lands_on ? new URL(manifest.lands_on, result.serverUrl).href : result.serverUrl;
  const expected = new Set([page, ...manifest.resources.map((r) => new URL(r, result.serverUrl).href)].map(canonical));
  const c = completeness(archive, expected);
  result.completeness = c;
  result.figures.push(`parts ${c.found}/${c.expected}`);
  result.problems.push(...completenessProblems(c));
  if (result.capturedTargets) result.problems.push(...targetProblems(archive, result.serverUrl, result.capturedTargets));
  if (manifest.subject !== undefined) {
    const subject = decodeWords(archive.headers.get('subject') ?? '');
    if (subject !== manifest.subject) result.problems.push(`Subject is ${JSON.stringify(subject)}, expected ${JSON.stringify(manifest.subject)}`);
  }

  const file = path.join(work, `archive${label}.mht`);
  fs.writeFileSync(file, buffer);
  result.pixels = {};
  for (const dpr of manifest.dpr) {
    // What the archive parses back into must be the tree the live DOM had.
    const tree = result.trees?.live && dpr === manifest.dpr[0] ? 'archive' : null;
    const shot = await shoot(browser, pathToFileURL(file).href, dpr, false, tree, result.trees);
    if (tree) {
      const difference = outlineDifference(result.trees.live, result.trees.archive);
      if (difference) result.problems.push(difference);
      else result.figures.push(`tree ${result.trees.live.length} elements`);
    }
    const cmp = comparePngs(result.shots[dpr], shot);
    result.pixels[dpr] = cmp.differing;
    result.figures.push(`dpr${dpr} ${cmp.differing} px off`);
    if (cmp.differing) result.problems.push(`dpr ${dpr}: ${cmp.differing} of ${cmp.total} pixels differ${cmp.sameSize ? '' : ' (sizes differ)'}`);
    if (cmp.differing || KEEP) {
      fs.writeFileSync(path.join(work, `live-dpr${dpr}.png`), result.shots[dpr]);
      fs.writeFileSync(path.join(work, `archive${label}-dpr${dpr}.png`), shot);
      fs.writeFileSync(path.join(work, `diff${label}-dpr${dpr}.png`), cmp.diff);
    }
  }
}

// The harness must notice a damaged archive: each of these edits of the basic
// page's good archive has to fail both the completeness and the pixel check.
const BREAKAGES = [
  { what: 'image part removed', location: 'img/photo.png', edit: (buf, a, i) => withoutPart(buf, a, i) },
  { what: 'imported stylesheet removed', location: 'css/theme.css', edit: (buf, a, i) => withoutPart(buf, a, i) },
  { what: 'image part relocated', location: 'img/photo.png', edit: (buf, a, i, base) => withLocation(buf, a, i, new URL('img/elsewhere.png', base).href) },
];

async function selfCheck(browser, basic, breakage) {
  const label = `-broken-${BREAKAGES.indexOf(breakage)}`;
  if (!basic?.archiveFile || basic.problems.length || basic.harness.length) {
    return { ok: false, line: `${breakage.what}: needs a passing basic page to start from` };
  }
  const good = fs.readFileSync(basic.archiveFile);
  const archive = parseArchive(good);
  const target = new URL(breakage.location, basic.serverUrl).href;
  const index = archive.parts.findIndex((p) => canonical(p.headers.get('content-location') ?? '') === target);
  if (index < 0) return { ok: false, line: `${breakage.what}: no part for ${target}` };
  const probe = { ...basic, problems: [], figures: [], work: basic.work };
  await checkArchive(browser, probe, breakage.edit(good, archive, index, basic.serverUrl), label);
  const c = probe.completeness;
  const noticed = (c.missing.length > 0 || c.unexpected.length > 0) && Object.values(probe.pixels).every((n) => n > 0);
  return { ok: noticed, line: `${breakage.what}: ${noticed ? 'detected' : 'NOT detected'} (${probe.figures.join(', ')})` };
}

function listPages(filter) {
  const all = fs.readdirSync(PAGES, { withFileTypes: true })
    .filter((d) => d.isDirectory() && fs.existsSync(path.join(PAGES, d.name, 'manifest.json')))
    .map((d) => d.name).sort();
  if (!filter.length) return all;
  const unknown = filter.filter((f) => !all.includes(f));
  if (unknown.length) throw new Error(`no such fixture page: ${unknown.join(', ')}`);
  return filter;
}

async function main() {
  const pages = listPages(process.argv.slice(2));
  const browser = await chromium.launch({ executablePath: findChromium(), args: launchArgs() });
  const counts = { passed: 0, failed: 0, gaps: 0 };
  const results = new Map();
  try {
    for (const name of pages) {
      let r;
      try {
        r = await runPage(browser, name);
      } catch (e) {
        r = { name, manifest: {}, problems: [], harness: [e instanceof HarnessError ? e.message : `crashed: ${e.stack || e}`], figures: [] };
      }
      results.set(name, r);
      const figures = r.figures.join(', ');
      const gap = r.manifest.known_gap;
      let verdict;
      if (r.harness.length) verdict = 'FAIL';
      else if (r.problems.length) verdict = gap ? 'GAP ' : 'FAIL';
      else verdict = gap ? 'FAIL' : 'PASS';
      if (verdict === 'PASS') counts.passed++;
      else if (verdict === 'GAP ') counts.gaps++;
      else counts.failed++;
      console.log(`${verdict} ${name.padEnd(13)} ${figures}`);
      for (const h of new Set(r.harness)) console.log(`       harness: ${h}`);
      for (const p of r.problems) console.log(`       ${p}`);
      if (gap) console.log(`       known gap: ${gap}${r.problems.length || r.harness.length ? '' : ' -- but the page now passes: drop "known_gap" from its manifest'}`);
      if (verdict !== 'PASS' && r.work) console.log(`       work folder: ${r.work}`);
      // The basic page's folder stays until the self-checks have used its archive.
      else if (verdict === 'PASS' && !KEEP && name !== 'basic') fs.rmSync(r.work, { recursive: true, force: true });
    }

    if (results.has('basic')) {
      const basic = results.get('basic');
      let allDetected = true;
      for (const b of BREAKAGES) {
        const s = await selfCheck(browser, basic, b);
        if (s.ok) counts.passed++; else counts.failed++;
        allDetected &&= s.ok;
        console.log(`${s.ok ? 'PASS' : 'FAIL'} self-check    ${s.line}`);
      }
      if (!allDetected && basic?.work) console.log(`       work folder: ${basic.work}`);
      const basicPassed = basic && !basic.problems.length && !basic.harness.length;
      if (basicPassed && allDetected && !KEEP) fs.rmSync(basic.work, { recursive: true, force: true });
    }
  } finally {
    await browser.close();
  }
  if (counts.gaps) console.log(`${counts.gaps} known gap(s), reported above, not counted as passing`);
  console.log(`browser: ${counts.passed} passed, ${counts.failed} failed, ${counts.gaps} skipped`);
  process.exitCode = counts.failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e.stack || e);
  process.exitCode = 1;
});
