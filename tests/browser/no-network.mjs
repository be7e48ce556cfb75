// A browser the tests launch reaches nothing but loopback: started the way
// every test starts it, on a page that asks for resources on public names,
// its system calls are traced and every connection and datagram it tries
// must stay on loopback.
//
//   node tests/browser/no-network.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { findChromium, launchArgs } from './lib/launch.mjs';

// Long enough for chromium's start-up checks (update and variations
// requests come within a second or two of launch).
const WATCH_MS = 6000;

const PAGE = `<!DOCTYPE html><title>outside</title>
<link rel="stylesheet" href="https://cdn.example.org/site.css">
<img src="http://images.example.com/a.png">
<script>
  fetch('https://api.example.net/data.json').catch(() => {});
  try { new WebSocket('wss://live.example.net/socket'); } catch {}
</script>`;

function isLoopback(address) {
  const a = address.replace(/^\[|\]$/g, '');
  return /^127\./.test(a) || a === '::1' || /^::ffff:127\./.test(a);
}

// One traced call's problem, or null. `-yy` annotates each socket with its
// protocol and, once connected, "local->peer".
export function problemOf(line) {
  const call = /^\d+\s+(connect|sendto|sendmsg|sendmmsg)\((\d+)(<[^>]*>)?, (.*)$/.exec(line);
  if (!call) return null;
  const [, name, , socket = '', rest] = call;
  if (/AF_UNIX|AF_NETLINK|UNIX|NETLINK/.test(socket) || /^\{sa_family=AF_(UNIX|NETLINK)/.test(rest)) return null;
  const v4 = /sin_port=htons\((\d+)\), sin_addr=inet_addr\("([^"]+)"\)/.exec(rest);
  const v6 = /sin6_port=htons\((\d+)\),.*inet_pton\(AF_INET6, "([^"]+)"/.exec(rest);
  const target = v4 || v6;
  if (target) {
    const [, port, address] = target;
    if (isLoopback(address)) return null;
    // A datagram socket connected without sending is how chromium asks the
    // kernel which route it would take: nothing leaves the machine. A TCP
    // connect does, and so would any DNS query.
    const udpProbe = name === 'connect' && /UDP/.test(socket) && port !== '53';
    return udpProbe ? null : `${name} to ${address}:${port}: ${line}`;
  }
  const peer = /->\[?([0-9a-fA-F.:]+?)\]?:(\d+)\]/.exec(socket);
  if (peer && !isLoopback(peer[1])) return `${name} on a socket to ${peer[1]}:${peer[2]}: ${line}`;
  return null;
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'webcrate-no-network-'));
  const trace = path.join(work, 'trace');
  const wrapper = path.join(work, 'chromium');
  try {
    execFileSync('strace', ['-qq', '-o', '/dev/null', 'true']);
  } catch (e) {
    throw new Error(`strace cannot trace here (${e.message}); it is needed to watch the browser's sockets`);
  }
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec strace -f -qq -yy -o '${trace}' `
    + `-e trace=connect,sendto,sendmsg,sendmmsg '${findChromium()}' "$@"\n`, { mode: 0o755 });

  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(PAGE);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const browser = await chromium.launch({ executablePath: wrapper, args: launchArgs() });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
    await page.waitForTimeout(WATCH_MS);
  } finally {
    await browser.close();
    server.close();
  }
  const lines = fs.readFileSync(trace, 'utf8').split('\n');
  const problems = lines.map(problemOf).filter(Boolean);
  const sockets = lines.filter((l) => /^\d+\s+connect\(/.test(l)).length;
  const served = lines.some((l) => l.includes(`htons(${port})`) && /connect\(/.test(l));
  fs.rmSync(work, { recursive: true, force: true });
  // The page's own connection must show, or the trace missed the process
  // that does the networking.
  if (!served) throw new Error(`the trace shows no connect to the test server's port ${port}: the browser's network process was not traced`);
  if (problems.length) {
    console.log(`FAIL the browser tried to reach the network (${problems.length} calls):`);
    for (const p of problems.slice(0, 20)) console.log(`  ${p}`);
    process.exit(1);
  }
  console.log(`PASS no-network: ${sockets} connects traced, all to loopback or local sockets, the test server's among them`);
}

main().catch((e) => {
  console.error(e.stack || e);
  process.exit(1);
});
