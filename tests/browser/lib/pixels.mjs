// Pixel-exact comparison of two PNG screenshots.
import { PNG } from 'pngjs';

// Returns { differing, total, diff } where diff is a PNG buffer: differing
// pixels in red over a faded copy of the first image. Images of different
// sizes differ everywhere.
export function comparePngs(aBuffer, bBuffer) {
  const a = PNG.sync.read(aBuffer);
  const b = PNG.sync.read(bBuffer);
  const width = Math.max(a.width, b.width);
  const height = Math.max(a.height, b.height);
  const sameSize = a.width === b.width && a.height === b.height;
  const out = new PNG({ width, height });
  let differing = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      let same = false;
      let grey = 255;
      if (sameSize) {
        const i = (y * a.width + x) * 4;
        same = a.data[i] === b.data[i] && a.data[i + 1] === b.data[i + 1] &&
               a.data[i + 2] === b.data[i + 2] && a.data[i + 3] === b.data[i + 3];
        grey = Math.round((a.data[i] + a.data[i + 1] + a.data[i + 2]) / 3);
      }
      if (same) {
        const faded = 192 + (grey >> 2);
        out.data[o] = faded; out.data[o + 1] = faded; out.data[o + 2] = faded;
      } else {
        differing++;
        out.data[o] = 255; out.data[o + 1] = 0; out.data[o + 2] = 0;
      }
      out.data[o + 3] = 255;
    }
  }
  return { differing, total: width * height, sameSize, diff: PNG.sync.write(out) };
}
