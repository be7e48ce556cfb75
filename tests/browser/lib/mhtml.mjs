// Just enough MIME reading to list an archive's parts: the top-level headers,
// the boundary, and each part's headers with its byte range. The archive is
// handled as latin1 text so offsets are byte offsets.

function parseHeaderBlock(block) {
  const headers = new Map();
  const unfolded = block.replace(/\r?\n[ \t]+/g, ' ');
  for (const line of unfolded.split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    const name = line.slice(0, colon).trim().toLowerCase();
    if (!headers.has(name)) headers.set(name, line.slice(colon + 1).trim());
  }
  return headers;
}

// Splits "head\r\n\r\nbody" (or with bare LFs); returns [head, bodyOffset].
function splitHead(text, from) {
  const crlf = text.indexOf('\r\n\r\n', from);
  const lf = text.indexOf('\n\n', from);
  if (crlf >= 0 && (lf < 0 || crlf < lf)) return [text.slice(from, crlf), crlf + 4];
  if (lf >= 0) return [text.slice(from, lf), lf + 2];
  return [text.slice(from), text.length];
}

export function parameter(value, name) {
  const re = new RegExp(`(?:^|;)\\s*${name}\\s*=\\s*(?:"((?:[^"\\\\]|\\\\.)*)"|([^;\\s]+))`, 'i');
  const m = re.exec(value ?? '');
  if (!m) return null;
  return m[1] !== undefined ? m[1].replace(/\\(.)/g, '$1') : m[2];
}

export function parseArchive(buffer) {
  const text = buffer.toString('latin1');
  const [head, bodyStart] = splitHead(text, 0);
  const headers = parseHeaderBlock(head);
  const type = headers.get('content-type') ?? '';
  if (!/^multipart\/related\b/i.test(type)) throw new Error(`top-level Content-Type is not multipart/related: ${type || '(none)'}`);
  const boundary = parameter(type, 'boundary');
  if (!boundary) throw new Error('top-level Content-Type has no boundary');

  // Delimiter lines start at a line start with "--boundary".
  const delimiter = `--${boundary}`;
  const starts = [];
  for (let i = text.indexOf(delimiter, bodyStart); i >= 0; i = text.indexOf(delimiter, i + 1)) {
    if (i === bodyStart || text[i - 1] === '\n') starts.push(i);
  }
  const parts = [];
  let closed = false;
  for (let n = 0; n < starts.length; n++) {
    const at = starts[n];
    if (text.startsWith('--', at + delimiter.length)) { closed = true; break; }
    const lineEnd = text.indexOf('\n', at);
    if (lineEnd < 0) break;
    const end = n + 1 < starts.length ? starts[n + 1] : text.length;
    const [partHead, contentStart] = splitHead(text.slice(0, end), lineEnd + 1);
    parts.push({ headers: parseHeaderBlock(partHead), start: at, end, contentStart });
  }
  if (!closed) throw new Error('archive has no closing boundary');
  return { headers, boundary, parts };
}

// The archive with the part at `index` cut out, delimiter line and all.
export function withoutPart(buffer, archive, index) {
  const { start, end } = archive.parts[index];
  return Buffer.concat([buffer.subarray(0, start), buffer.subarray(end)]);
}

// The archive with one part's Content-Location changed to `location`.
export function withLocation(buffer, archive, index, location) {
  const part = archive.parts[index];
  const head = buffer.subarray(part.start, part.contentStart).toString('latin1');
  const edited = head.replace(/^(Content-Location:)[^\r\n]*(\r?\n[ \t][^\r\n]*)*/im, `$1 ${location}`);
  if (edited === head) throw new Error('part has no Content-Location to change');
  return Buffer.concat([buffer.subarray(0, part.start), Buffer.from(edited, 'latin1'), buffer.subarray(part.contentStart)]);
}

// Decodes RFC 2047 encoded words (=?charset?B|Q?text?=) in a header value.
// Adjacent words are joined before decoding, since a character's bytes may
// be split across two of them.
export function decodeWords(value) {
  let out = '';
  let last = 0;
  let pending = null;
  const flush = () => {
    if (pending) out += new TextDecoder(pending.charset).decode(Buffer.concat(pending.bytes));
    pending = null;
  };
  for (const m of value.matchAll(/=\?([^?]+)\?([bBqQ])\?([^?]*)\?=/g)) {
    const between = value.slice(last, m.index);
    if (!pending || !/^\s*$/.test(between)) {
      flush();
      out += between;
    }
    const charset = m[1].replace(/\*.*$/, '').toLowerCase();
    const bytes = m[2].toUpperCase() === 'B'
      ? Buffer.from(m[3], 'base64')
      : Buffer.from(m[3].replace(/_/g, ' ').replace(/=([0-9A-Fa-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))), 'latin1');
    if (pending && pending.charset !== charset) flush();
    pending ??= { charset, bytes: [] };
    pending.bytes.push(bytes);
    last = m.index + m[0].length;
  }
  flush();
  return out + value.slice(last);
}
