// Writes the binary and non-UTF-8 files of the fidelity pages: the PNGs, the
// web font copied from the system, and the windows-1252 page. The output is
// committed; rerun this after changing the table below.
//   node tests/browser/make-fixtures.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const pages = path.resolve(here, '..', 'fixtures', 'pages');

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

// Each image has two colours laid out so that a wrong, scaled or shifted
// image shows: 'halves' splits top/bottom, 'checker' alternates squares of
// `cell` pixels, 'stripes' alternates columns of `cell` pixels.
function image({ w, h, a, b, pattern = 'halves', cell = 4 }) {
  const png = new PNG({ width: w, height: h });
  const ca = rgb(a), cb = rgb(b);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let first;
      if (pattern === 'halves') first = y < h / 2;
      else if (pattern === 'checker') first = (Math.floor(x / cell) + Math.floor(y / cell)) % 2 === 0;
      else first = Math.floor(x / cell) % 2 === 0;
      const c = first ? ca : cb;
      const i = (y * w + x) * 4;
      png.data[i] = c[0]; png.data[i + 1] = c[1]; png.data[i + 2] = c[2]; png.data[i + 3] = 255;
    }
  }
  return PNG.sync.write(png, { colorType: 2 });
}

const images = {
  'basic/img/photo.png': { w: 160, h: 100, a: '#1e64c8', b: '#f0a000' },
  'basic/img/stripe.png': { w: 20, h: 60, a: '#20a040', b: '#e0e0e0', pattern: 'stripes', cell: 10 },

  'import-chain/level2/level3/level4/deep.png': { w: 24, h: 24, a: '#8020c0', b: '#f0f000', pattern: 'checker', cell: 12 },

  'backgrounds/img/tile.png': { w: 16, h: 16, a: '#f4e8d0', b: '#e0c890', pattern: 'checker', cell: 8 },
  'backgrounds/img/table.png': { w: 10, h: 10, a: '#3060d0', b: '#90b0f0', pattern: 'stripes', cell: 5 },
  'backgrounds/img/cell.png': { w: 12, h: 12, a: '#d03030', b: '#f09090', pattern: 'checker', cell: 6 },
  'backgrounds/img/inline.png': { w: 30, h: 30, a: '#208020', b: '#a0e0a0' },
  'backgrounds/img/short.png': { w: 40, h: 40, a: '#c06000', b: '#ffd0a0', pattern: 'checker', cell: 20 },
  'backgrounds/img/layer-top.png': { w: 50, h: 50, a: '#000080', b: '#000080' },
  'backgrounds/img/layer-bottom.png': { w: 20, h: 20, a: '#80c0ff', b: '#ffffff', pattern: 'stripes', cell: 10 },
  'backgrounds/img/border.png': { w: 30, h: 30, a: '#a000a0', b: '#00a0a0', pattern: 'checker', cell: 10 },
  'backgrounds/img/bullet.png': { w: 12, h: 12, a: '#ff2000', b: '#202020' },
  'backgrounds/img/content.png': { w: 36, h: 24, a: '#505000', b: '#d0d040' },

  'srcset/img/fallback.png': { w: 100, h: 100, a: '#808080', b: '#404040' },
  'srcset/img/x1.png': { w: 100, h: 100, a: '#e02020', b: '#ff9090' },
  'srcset/img/x2.png': { w: 200, h: 200, a: '#2040e0', b: '#90a0ff' },
  'srcset/img/w200.png': { w: 200, h: 100, a: '#20a020', b: '#a0f0a0' },
  'srcset/img/w400.png': { w: 400, h: 200, a: '#a02080', b: '#f0a0e0' },
  'srcset/img/pic-fallback.png': { w: 100, h: 100, a: '#303030', b: '#909090' },
  'srcset/img/pic-1x.png': { w: 100, h: 100, a: '#e0a000', b: '#fff0a0' },
  'srcset/img/pic-2x.png': { w: 200, h: 200, a: '#008080', b: '#80ffff' },

  'iframe/frame/pic.png': { w: 80, h: 60, a: '#c02040', b: '#40c020' },
  'iframe/frame/tile.png': { w: 10, h: 10, a: '#fff0c0', b: '#e0d090', pattern: 'checker', cell: 5 },
  'iframe/outer.png': { w: 60, h: 40, a: '#2040a0', b: '#a0c0ff' },

  'noscript/img/always.png': { w: 80, h: 50, a: '#406080', b: '#c0d0e0' },
  'noscript/img/noscript.png': { w: 120, h: 60, a: '#e05000', b: '#ffe000' },

  'base-href/sub/img/a.png': { w: 90, h: 60, a: '#10a0a0', b: '#f06060' },
  'base-href/sub/bg.png': { w: 20, h: 20, a: '#d0e0ff', b: '#ffffff', pattern: 'checker', cell: 10 },
  'base-href/top.png': { w: 70, h: 70, a: '#606000', b: '#c0c000' },
  // Decoys where a resolver that ignores <base> would look.
  'base-href/img/a.png': { w: 90, h: 60, a: '#ff00ff', b: '#ff00ff' },
  'base-href/bg.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker', cell: 10 },

  'filenames/img/my image.png': { w: 80, h: 50, a: '#3050c0', b: '#c0d0ff' },
  'filenames/img/café.png': { w: 80, h: 50, a: '#b03000', b: '#ffc0a0' },
  'filenames/img/über bg.png': { w: 20, h: 20, a: '#e8f0e0', b: '#b0d090', pattern: 'checker', cell: 10 },

  'redirect/assets/logo.png': { w: 120, h: 60, a: '#0060c0', b: '#ffc000' },
  'redirect/assets/css/bg.png': { w: 24, h: 24, a: '#e0ffe0', b: '#60c060', pattern: 'checker', cell: 12 },
  // What a stylesheet's url(bg.png) would hit if resolved against the address before the redirect.
  'redirect/old/bg.png': { w: 24, h: 24, a: '#ff00ff', b: '#000000', pattern: 'checker', cell: 12 },

  'charset/img/mark.png': { w: 40, h: 40, a: '#c00000', b: '#ffffff', pattern: 'checker', cell: 20 },

  'elements/img/button.png': { w: 90, h: 40, a: '#3070b0', b: '#b0d0f0' },
  'elements/img/poster.png': { w: 160, h: 90, a: '#204020', b: '#80c080', pattern: 'checker', cell: 15 },
  'elements/img/svg-href.png': { w: 60, h: 60, a: '#c04000', b: '#ffe0c0', pattern: 'stripes', cell: 10 },
  'elements/img/svg-xlink.png': { w: 60, h: 60, a: '#006060', b: '#c0ffff', pattern: 'checker', cell: 10 },
  'elements/img/preloaded.png': { w: 100, h: 50, a: '#800040', b: '#ffa0d0' },
  'elements/favicon.png': { w: 16, h: 16, a: '#ffcc00', b: '#0033cc' },

  'css-functions/img/set-1x.png': { w: 60, h: 60, a: '#d02020', b: '#ffd0d0', pattern: 'checker', cell: 10 },
  'css-functions/img/set-2x.png': { w: 120, h: 120, a: '#2020d0', b: '#d0d0ff', pattern: 'checker', cell: 20 },
  'css-functions/img/webkit-set.png': { w: 40, h: 40, a: '#208020', b: '#e0ffe0', pattern: 'stripes', cell: 8 },
  'css-functions/img/bullet.png': { w: 14, h: 14, a: '#000000', b: '#ff8000' },
  'css-functions/img/edge.png': { w: 30, h: 30, a: '#6000a0', b: '#f0c000', pattern: 'checker', cell: 10 },
  'css-functions/img/pointer.png': { w: 24, h: 24, a: '#ff0000', b: '#00ff00', pattern: 'checker', cell: 12 },
  'css-functions/css/imported/panel.png': { w: 20, h: 20, a: '#e0e8ff', b: '#a0b0e0', pattern: 'checker', cell: 10 },
  // What url(panel.png) in the imported sheet would hit if resolved against the importing sheet.
  'css-functions/css/panel.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker', cell: 10 },

  'frames-nested/bg.png': { w: 20, h: 20, a: '#f0f0d0', b: '#d8d8a0', pattern: 'checker', cell: 10 },
  'frames-nested/level1/bg.png': { w: 20, h: 20, a: '#d0f0f0', b: '#90d0d0', pattern: 'stripes', cell: 5 },
  'frames-nested/level1/level2/bg.png': { w: 20, h: 20, a: '#f0d0e0', b: '#d090b0', pattern: 'checker', cell: 5 },
  'frames-nested/level1/level2/img/deep.png': { w: 80, h: 40, a: '#402080', b: '#c0a0ff' },

  'object-documents/docs/svg-object.png': { w: 60, h: 60, a: '#c04000', b: '#ffe0c0', pattern: 'stripes', cell: 10 },
  'object-documents/docs/html-object.png': { w: 60, h: 60, a: '#006060', b: '#c0ffff', pattern: 'checker', cell: 10 },
  'object-documents/docs/html-embed.png': { w: 80, h: 60, a: '#204020', b: '#80c080', pattern: 'checker', cell: 15 },
  'object-documents/docs/svg-frame.png': { w: 60, h: 60, a: '#800040', b: '#ffa0d0' },

  'base-order/img/pre-style.png': { w: 20, h: 20, a: '#e0c000', b: '#806000', pattern: 'checker', cell: 10 },
  'base-order/img/pre.png': { w: 80, h: 60, a: '#0080a0', b: '#a0e0f0' },
  'base-order/img/pre-inline.png': { w: 20, h: 20, a: '#c02060', b: '#f0a0c0', pattern: 'stripes', cell: 5 },
  'base-order/sub/img/post-style.png': { w: 20, h: 20, a: '#4060e0', b: '#c0d0ff', pattern: 'checker', cell: 5 },
  'base-order/sub/img/post.png': { w: 80, h: 60, a: '#208020', b: '#e0f0a0' },
  'base-order/sub/img/post-inline.png': { w: 20, h: 20, a: '#a05000', b: '#ffd0a0', pattern: 'stripes', cell: 10 },
  // Decoys: what each reference would hit if resolved against the wrong base.
  'base-order/sub/img/pre-style.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker', cell: 10 },
  'base-order/sub/img/pre.png': { w: 80, h: 60, a: '#ff00ff', b: '#ff00ff' },
  'base-order/sub/img/pre-inline.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'stripes', cell: 5 },
  'base-order/img/post-style.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker', cell: 5 },
  'base-order/img/post.png': { w: 80, h: 60, a: '#ff00ff', b: '#ff00ff' },
  'base-order/img/post-inline.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'stripes', cell: 10 },
  'base-order/other/img/post.png': { w: 80, h: 60, a: '#ff00ff', b: '#000000' },

  'shadow-roots/img/shadow-style.png': { w: 20, h: 20, a: '#e06000', b: '#ffd0a0', pattern: 'checker', cell: 10 },
  'shadow-roots/css/import-bg.png': { w: 20, h: 20, a: '#2080c0', b: '#c0e0ff', pattern: 'stripes', cell: 5 },
  'shadow-roots/img/link-bg.png': { w: 20, h: 20, a: '#20a040', b: '#c0f0c0', pattern: 'checker', cell: 5 },
  'shadow-roots/img/fallback.png': { w: 80, h: 60, a: '#808080', b: '#404040' },
  'shadow-roots/img/set-1x.png': { w: 80, h: 60, a: '#c02040', b: '#ffa0b0' },
  'shadow-roots/img/set-2x.png': { w: 160, h: 120, a: '#4020c0', b: '#b0a0ff' },
  'shadow-roots/img/closed-style.png': { w: 20, h: 20, a: '#606000', b: '#e0e080', pattern: 'stripes', cell: 10 },
  'shadow-roots/img/closed.png': { w: 80, h: 60, a: '#008080', b: '#a0ffff' },
  // Shown by nothing: an inert template and an unknown shadow root mode.
  'shadow-roots/img/inert.png': { w: 80, h: 60, a: '#ff00ff', b: '#ff00ff' },
  'shadow-roots/img/inert-style.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker', cell: 10 },
  'shadow-roots/img/bogus-mode.png': { w: 80, h: 60, a: '#ff00ff', b: '#000000' },

  'svg-stylesheets/docs/css/object-bg.png': { w: 20, h: 20, a: '#f0d0a0', b: '#c08040', pattern: 'checker', cell: 10 },
  'svg-stylesheets/docs/embed-bg.png': { w: 20, h: 20, a: '#a0c0f0', b: '#4060a0', pattern: 'stripes', cell: 5 },
  'svg-stylesheets/docs/css/frame-bg.png': { w: 20, h: 20, a: '#f0a0c0', b: '#a04060', pattern: 'checker', cell: 5 },
  'svg-stylesheets/docs/css/page-bg.png': { w: 20, h: 20, a: '#e0e040', b: '#808000', pattern: 'stripes', cell: 10 },

  'custom-properties/b/img/bg.png': { w: 20, h: 20, a: '#c06020', b: '#f0c0a0', pattern: 'checker', cell: 10 },
  'custom-properties/img/bg.png': { w: 20, h: 20, a: '#2060c0', b: '#a0c0f0', pattern: 'checker', cell: 10 },
  'custom-properties/a/img/registered.png': { w: 20, h: 20, a: '#006060', b: '#80e0e0', pattern: 'checker', cell: 5 },
  // Decoys: the other places the engine tries, which the browser does not use.
  'custom-properties/a/img/bg.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker', cell: 10 },
  'custom-properties/b/img/registered.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'checker', cell: 5 },
  'custom-properties/shared/none.png': { w: 20, h: 20, a: '#ff00ff', b: '#ff00ff' },

  'custom-properties-initial/c/img/initial.png': { w: 20, h: 20, a: '#8040c0', b: '#d0b0f0', pattern: 'stripes', cell: 5 },
  'custom-properties-initial/a/img/initial.png': { w: 20, h: 20, a: '#ff00ff', b: '#000000', pattern: 'stripes', cell: 5 },
  'custom-properties-initial/b/img/initial.png': { w: 20, h: 20, a: '#ff00ff', b: '#ffffff', pattern: 'stripes', cell: 5 },
};

// windows-1252 bytes for the few non-Latin-1 characters the page uses;
// everything else there is Latin-1 and maps byte for byte.
const cp1252 = { '€': 0x80, '‚': 0x82, '„': 0x84, '…': 0x85, '–': 0x96, '—': 0x97, '‘': 0x91, '’': 0x92, '“': 0x93, '”': 0x94, 'Œ': 0x8c, 'œ': 0x9c };

function encodeCp1252(text) {
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (cp1252[ch] !== undefined) out.push(cp1252[ch]);
    else if (code < 0x80 || (code >= 0xa0 && code <= 0xff)) out.push(code);
    else throw new Error(`no windows-1252 byte for ${ch}`);
  }
  return Buffer.from(out);
}

const charsetPage = `<!DOCTYPE html>
<html lang="fr">
<head>
<title>Café – naïve “quotes” for 5 €</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<h1>Crème brûlée à la française</h1>
<p class="big">Œuvre – “déjà vu” … 12 € ‘ß’ Ærø — ¿Qué?</p>
<p>Ä Ö Ü ä ö ü ñ ç ø å © ® ± ° µ ¶ ½ ¼ ¾</p>
<img src="img/mark.png" width="40" height="40" alt="">
</body>
</html>
`;

function write(rel, data) {
  const file = path.join(pages, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

for (const [rel, look] of Object.entries(images)) write(rel, image(look));
write('charset/index.html', encodeCp1252(charsetPage));
write('webfont/fonts/DejaVuSerif-Bold.ttf', fs.readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf'));
// One face served under two names: the second src entry is a fallback that
// the archive leaves out, as no browser that reads opentype loads it.
const sansMono = fs.readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf');
write('css-functions/fonts/crate.otf', sansMono);
write('css-functions/fonts/crate.ttf', sansMono);
console.log(`wrote ${Object.keys(images).length} images, the windows-1252 page and the font under ${pages}`);
