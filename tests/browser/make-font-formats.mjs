// Writes one system font in the three formats a web page offers it in
// (woff2, woff, truetype), for the pages whose @font-face lists fall back
// from one format to the next. The output is committed.
//   node tests/browser/make-font-formats.mjs
// Needs Debian's `woff2` (woff2_compress) and `sfnt2woff-zopfli`.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pages = path.resolve(here, '..', 'fixtures', 'pages');
const SOURCE = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf';
// Each page and the formats it serves.
const TARGETS = {
  'font-fallbacks/fonts': ['ttf', 'woff', 'woff2'],
  'scripted-font-fallbacks/fonts': ['ttf', 'woff2'],
};

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'font-formats-'));
try {
  const ttf = path.join(work, 'crate.ttf');
  fs.copyFileSync(SOURCE, ttf);
  // Both tools write their output beside their input.
  execFileSync('woff2_compress', [ttf], { stdio: 'ignore' });
  execFileSync('sfnt2woff-zopfli', [ttf], { stdio: 'ignore' });
  for (const [dir, formats] of Object.entries(TARGETS)) {
    fs.mkdirSync(path.join(pages, dir), { recursive: true });
    for (const ext of formats) fs.copyFileSync(path.join(work, `crate.${ext}`), path.join(pages, dir, `crate.${ext}`));
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`wrote ${SOURCE} as woff2, woff and ttf under ${pages}`);
