// A static server for one fixture folder on 127.0.0.1, with the redirects and
// response headers its manifest asks for. Every request is logged with the
// phase the runner set, so the runner can tell what the live page loaded from
// what webcrate fetched.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
  '.woff2': 'font/woff2',
};

// Manifest keys are folder-relative paths without a leading slash.
function key(p) {
  return p.replace(/^\/+/, '');
}

export async function startServer(root, manifest = {}) {
  const rootDir = fs.realpathSync(root);
  const redirects = new Map();
  for (const [from, to] of Object.entries(manifest.redirects ?? {})) {
    const target = typeof to === 'string' ? { to, status: 302 } : { status: 302, ...to };
    redirects.set(key(from), target);
  }
  const extraHeaders = new Map(Object.entries(manifest.headers ?? {}).map(([p, h]) => [key(p), h]));
  const log = [];
  const state = { phase: 'idle' };

  const server = http.createServer((req, res) => {
    const entry = { phase: state.phase, method: req.method, url: req.url, path: null, status: 0 };
    log.push(entry);
    const reply = (status, headers = {}, body = '') => {
      entry.status = status;
      const data = Buffer.isBuffer(body) ? body : Buffer.from(body);
      res.writeHead(status, { 'Content-Length': data.length, ...headers });
      res.end(req.method === 'HEAD' ? undefined : data);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return reply(405, { Allow: 'GET, HEAD' });

    let rel;
    try {
      // File names on disk are UTF-8, so the path is decoded as UTF-8.
      rel = key(decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname));
    } catch {
      return reply(400, { 'Content-Type': 'text/plain' }, 'bad path\n');
    }
    entry.path = rel;

    const redirect = redirects.get(rel);
    if (redirect) return reply(redirect.status, { Location: redirect.to });

    let file = path.join(rootDir, rel);
    let real;
    try {
      real = fs.realpathSync(file);
      if (fs.statSync(real).isDirectory()) {
        file = path.join(real, 'index.html');
        real = fs.realpathSync(file);
      }
    } catch {
      return reply(404, { 'Content-Type': 'text/plain' }, 'not found\n');
    }
    if (real !== rootDir && !real.startsWith(rootDir + path.sep)) return reply(403);
    if (!fs.statSync(real).isFile()) return reply(404);

    const fileKey = path.relative(rootDir, real).split(path.sep).join('/');
    entry.path = fileKey;
    const headers = {
      'Content-Type': TYPES[path.extname(real).toLowerCase()] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
      ...(extraHeaders.get(fileKey) ?? {}),
    };
    reply(200, headers, fs.readFileSync(real));
  });
  server.keepAliveTimeout = 30_000;

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    log,
    setPhase(phase) { state.phase = phase; },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
