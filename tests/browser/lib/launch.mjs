// How every test and benchmark starts chromium: the same rendering flags,
// and a resolver that knows only loopback, so a launched browser can reach
// nothing but the servers the test itself started. Chromium checks for
// updates on every launch even with background networking off; with every
// other name mapped to nothing it cannot even ask DNS.
import fs from 'node:fs';
import path from 'node:path';

// Names and addresses the browser may reach. Tests that serve from a
// private network namespace add that namespace's addresses here.
export const REACHABLE = ['localhost', '127.0.0.1', '[::1]'];

export function resolverRule(reachable = REACHABLE) {
  return ['MAP * ~NOTFOUND', ...reachable.map((host) => `EXCLUDE ${host}`)].join(', ');
}

export function launchArgs(reachable = REACHABLE) {
  return [
    '--force-color-profile=srgb', '--font-render-hinting=none', '--disable-font-subpixel-positioning',
    '--hide-scrollbars', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--no-first-run', '--disable-quic', '--disable-lcd-text', '--disable-sync', '--no-pings',
    `--host-resolver-rules=${resolverRule(reachable)}`,
    // The reader's own browser: a desktop with a mouse, not an automated one.
    '--blink-settings=primaryHoverType=2,availableHoverTypes=2,primaryPointerType=4,availablePointerTypes=4',
    '--disable-blink-features=AutomationControlled',
  ];
}

// CHROMIUM overrides the browser; else chromium on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  throw new Error('chromium not found on PATH; set CHROMIUM');
}
