// Writes the AVIF, WebP, HEIC and PNG images of the modern-css and
// picture-formats pages with ImageMagick, so that every format is drawn by the
// same commands. The output is committed; rerun this after changing the table
// below. Needs Debian's imagemagick package (its AVIF, HEIC and WebP coders).
//   node tests/browser/make-image-formats.mjs
// CONVERT names the ImageMagick program (default: /usr/bin/convert, since a
// stand-in may shadow `convert` on PATH).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pages = path.resolve(here, '..', 'fixtures', 'pages');
const CONVERT = process.env.CONVERT || '/usr/bin/convert';

// Two colours laid out so that a wrong, scaled or shifted image shows:
// 'halves' splits top/bottom, 'checker' alternates squares of w/2 x h/2.
function drawing({ w, h, a, b, pattern = 'halves' }) {
  if (pattern === 'halves') return ['-size', `${w}x${h / 2}`, `xc:${a}`, `xc:${b}`, '-append'];
  const cell = `${w / 2}x${h / 2}`;
  return ['(', '-size', cell, `xc:${a}`, `xc:${b}`, '+append', ')',
    '(', '-size', cell, `xc:${b}`, `xc:${a}`, '+append', ')', '-append'];
}

// No metadata (dates would change every run); WebP lossless so its colours
// stay exact; AVIF and HEIC at the top quality their encoder offers.
const OUTPUT = {
  '.png': ['-strip', '-define', 'png:exclude-chunks=date,time'],
  '.webp': ['-strip', '-define', 'webp:lossless=true'],
  '.avif': ['-strip', '-quality', '100'],
  '.heic': ['-strip', '-quality', '100'],
};

// Every candidate of one choice has its own colours, so the render shows
// which one the browser took.
const images = {
  'modern-css/img/nest.png': { w: 20, h: 20, a: '#c04000', b: '#ffd0a0', pattern: 'checker' },
  'modern-css/img/nest-media.png': { w: 20, h: 20, a: '#006080', b: '#a0e0ff' },
  'modern-css/img/nest-deep.png': { w: 20, h: 20, a: '#608000', b: '#e0ffa0', pattern: 'checker' },
  'modern-css/img/layer-base.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker' },
  'modern-css/img/layer-theme.png': { w: 20, h: 20, a: '#2040c0', b: '#c0d0ff', pattern: 'checker' },
  'modern-css/img/layer-inner.png': { w: 20, h: 20, a: '#a02060', b: '#ffc0e0' },
  'modern-css/css/imports/grid.png': { w: 20, h: 20, a: '#208040', b: '#c0f0d0', pattern: 'checker' },
  'modern-css/css/imports/anon.png': { w: 20, h: 20, a: '#805000', b: '#f0d090' },
  'modern-css/css/imports/has.png': { w: 20, h: 20, a: '#404040', b: '#d0d0d0', pattern: 'checker' },
  'modern-css/css/imports/media.png': { w: 20, h: 20, a: '#600080', b: '#e0b0ff', pattern: 'checker' },
  // Only in sheets whose supports() fails: never shown.
  'modern-css/css/imports/nogrid.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000' },
  'modern-css/css/imports/not-grid.png': { w: 20, h: 20, a: '#ff00ff', b: '#ffffff' },
  'modern-css/css/imports/inner/under-nogrid.png': { w: 20, h: 20, a: '#ff00ff', b: '#00ff00' },
  'modern-css/img/container.png': { w: 20, h: 20, a: '#007070', b: '#b0f0f0', pattern: 'checker' },
  'modern-css/img/container-named.png': { w: 20, h: 20, a: '#703000', b: '#f0c0a0' },
  'modern-css/img/container-miss.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker' },
  'modern-css/img/scope-root.png': { w: 20, h: 20, a: '#e0e0a0', b: '#a0a060', pattern: 'checker' },
  'modern-css/img/scope-pic.png': { w: 20, h: 20, a: '#3060a0', b: '#a0c0f0' },
  'modern-css/img/scope-hole.png': { w: 20, h: 20, a: '#ff00ff', b: '#ffff00' },
  'modern-css/img/scope-inline.png': { w: 20, h: 20, a: '#a06000', b: '#ffe0a0', pattern: 'checker' },
  'modern-css/img/combo.png': { w: 20, h: 20, a: '#004000', b: '#80c080', pattern: 'checker' },
  'modern-css/img/set-type.avif': { w: 20, h: 20, a: '#c00020', b: '#ffb0c0', pattern: 'checker' },
  'modern-css/img/set-type.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker' },
  'modern-css/img/set-webp.webp': { w: 20, h: 20, a: '#2000c0', b: '#c0b0ff' },
  'modern-css/img/set-webp.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000' },
  'modern-css/img/set-heic.heic': { w: 20, h: 20, a: '#ff00ff', b: '#00ff00', pattern: 'checker' },
  'modern-css/img/set-heic.webp': { w: 20, h: 20, a: '#408000', b: '#d0ffa0', pattern: 'checker' },
  'modern-css/img/set-dpr-1x.avif': { w: 20, h: 20, a: '#806000', b: '#fff0b0' },
  'modern-css/img/set-dpr-2x.avif': { w: 40, h: 40, a: '#006080', b: '#b0f0ff' },
  'modern-css/img/set-dpr.png': { w: 20, h: 20, a: '#ff00ff', b: '#ffffff' },
  'modern-css/img/ld-light.png': { w: 20, h: 20, a: '#f0f0c0', b: '#c0c080', pattern: 'checker' },
  'modern-css/img/ld-dark.png': { w: 20, h: 20, a: '#202040', b: '#6060a0', pattern: 'checker' },
  'modern-css/img/ld-dark-light.png': { w: 20, h: 20, a: '#ff00ff', b: '#ffffff', pattern: 'checker' },
  'modern-css/img/ld-dark-dark.png': { w: 20, h: 20, a: '#402000', b: '#a06040' },

  'picture-formats/img/first.avif': { w: 80, h: 60, a: '#c02040', b: '#ffb0c0' },
  'picture-formats/img/first.webp': { w: 80, h: 60, a: '#ff00ff', b: '#000000' },
  'picture-formats/img/first.png': { w: 80, h: 60, a: '#ff00ff', b: '#ffffff' },
  'picture-formats/img/webp-first.webp': { w: 80, h: 60, a: '#2060c0', b: '#b0d0ff' },
  'picture-formats/img/webp-first.avif': { w: 80, h: 60, a: '#ff00ff', b: '#000000', pattern: 'checker' },
  'picture-formats/img/webp-first.png': { w: 80, h: 60, a: '#ff00ff', b: '#ffffff', pattern: 'checker' },
  'picture-formats/img/heic-first.heic': { w: 80, h: 60, a: '#ff00ff', b: '#00ff00' },
  'picture-formats/img/heic-first.avif': { w: 80, h: 60, a: '#208040', b: '#b0f0c0', pattern: 'checker' },
  'picture-formats/img/heic-first.png': { w: 80, h: 60, a: '#ff00ff', b: '#ffff00' },
  'picture-formats/img/density-1x.avif': { w: 80, h: 60, a: '#806000', b: '#fff0a0' },
  'picture-formats/img/density-2x.avif': { w: 160, h: 120, a: '#006070', b: '#a0f0ff' },
  'picture-formats/img/density.png': { w: 80, h: 60, a: '#ff00ff', b: '#000000' },
  'picture-formats/img/density-2x.png': { w: 160, h: 120, a: '#ff00ff', b: '#ffffff' },
  'picture-formats/img/narrow.avif': { w: 80, h: 60, a: '#ff00ff', b: '#000000', pattern: 'checker' },
  'picture-formats/img/wide.webp': { w: 80, h: 60, a: '#604080', b: '#e0c0ff', pattern: 'checker' },
  'picture-formats/img/media.png': { w: 80, h: 60, a: '#ff00ff', b: '#ffffff' },
  'picture-formats/img/w100.webp': { w: 100, h: 60, a: '#a05000', b: '#ffd0a0' },
  'picture-formats/img/w200.webp': { w: 200, h: 120, a: '#005080', b: '#a0d0ff', pattern: 'checker' },
  'picture-formats/img/widths.png': { w: 100, h: 60, a: '#ff00ff', b: '#000000' },
  'picture-formats/img/plain.avif': { w: 80, h: 60, a: '#304000', b: '#d0f080' },
  'picture-formats/img/plain.webp': { w: 80, h: 60, a: '#400030', b: '#f0a0e0', pattern: 'checker' },
  'picture-formats/img/tile.avif': { w: 20, h: 20, a: '#e0f0e0', b: '#90b090', pattern: 'checker' },
  'picture-formats/img/tile.webp': { w: 20, h: 20, a: '#f0e0e0', b: '#b09090', pattern: 'checker' },
};

for (const [rel, look] of Object.entries(images)) {
  const file = path.join(pages, rel);
  const options = OUTPUT[path.extname(file)];
  if (!options) throw new Error(`${rel}: no output options for this extension`);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync(CONVERT, [...drawing(look), ...options, file], { stdio: ['ignore', 'inherit', 'inherit'] });
}
console.log(`wrote ${Object.keys(images).length} images with ${CONVERT} under ${pages}`);
