// A static server for dist/ on this machine only: `npm start` runs it after the build.
// PORT chooses the port (8080 unless said).
//
// It sends each file compressed as the build left it beside the file (Brotli or gzip, whichever
// the browser takes), with the validators that let a browser ask again for nothing (ETag,
// Last-Modified). Files with their content's hash in their name never change, so browsers may
// keep them for a year without asking; the page, its manifest and its service worker are asked
// for again each time. Every answer carries the page's Content-Security-Policy, the one its meta
// tag gives (which also covers the service worker, which no meta tag reaches).

import { createReadStream, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { distDir, hashedName, policyOf } from './build.mjs';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

// The encodings the build leaves beside each file, best first.
const encodings = [
  { name: 'br', suffix: '.br' },
  { name: 'gzip', suffix: '.gz' },
];

// The file under `root` that a request names, or nothing when it names none there.
function fileFor(root, url) {
  const path = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
  if (file !== root && !file.startsWith(root + sep)) return null;
  return statOf(file) === null ? null : file;
}

function statOf(file) {
  try {
    const stats = statSync(file);
    return stats.isFile() ? stats : null;
  } catch {
    return null;
  }
}

// The encodings a request's Accept-Encoding takes (those not refused with q=0).
function accepted(header = '') {
  const taken = new Set();
  for (const part of header.split(',')) {
    const [coding, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (q === undefined || Number(q.slice(2)) > 0) taken.add(coding);
  }
  return taken;
}

// What to send for `file`: the best encoded copy the browser takes, or the file itself.
function variantOf(file, request) {
  const taken = accepted(request.headers['accept-encoding']);
  for (const { name, suffix } of encodings) {
    const stats = taken.has(name) ? statOf(file + suffix) : null;
    if (stats !== null) return { path: file + suffix, stats, encoding: name };
  }
  return { path: file, stats: statOf(file), encoding: null };
}

// Whether the browser's copy, named by If-None-Match or dated by If-Modified-Since, is current.
function notModified(request, etag, modified) {
  const match = request.headers['if-none-match'];
  if (match !== undefined) {
    return match.trim() === '*' ||
      match.split(',').some((tag) => tag.trim().replace(/^W\//, '') === etag);
  }
  const since = Date.parse(request.headers['if-modified-since'] ?? '');
  return !Number.isNaN(since) && Math.floor(modified.getTime() / 1000) * 1000 <= since;
}

function respond(root, policy, request, response) {
  let file = null;
  try {
    file = fileFor(root, request.url);
  } catch {
    file = null;
  }
  if (file === null) {
    response.writeHead(404, { 'content-type': 'text/plain' }).end('Not found\n');
    return;
  }
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { allow: 'GET, HEAD', 'content-type': 'text/plain' })
      .end('Only GET and HEAD\n');
    return;
  }
  const { path, stats, encoding } = variantOf(file, request);
  const modified = statOf(file).mtime;
  const etag = `"${stats.size.toString(16)}-${Math.floor(stats.mtimeMs).toString(16)}` +
    `${encoding === null ? '' : '-' + encoding}"`;
  const headers = {
    etag,
    'last-modified': modified.toUTCString(),
    'cache-control': hashedName.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
    vary: 'Accept-Encoding',
    'x-content-type-options': 'nosniff',
    ...(policy === null ? {} : { 'content-security-policy': policy }),
  };
  if (notModified(request, etag, modified)) {
    response.writeHead(304, headers).end();
    return;
  }
  response.writeHead(200, {
    ...headers,
    'content-type': types[extname(file)] ?? 'application/octet-stream',
    'content-length': stats.size,
    ...(encoding === null ? {} : { 'content-encoding': encoding }),
  });
  if (request.method === 'HEAD') response.end();
  else createReadStream(path).pipe(response);
}

// Serves `root` on 127.0.0.1; port 0 takes any free port. Resolves to the listening server.
// `policyHeader: false` leaves out the policy's header, as a host that sends none would.
export function serve(root = distDir, port = 0, { policyHeader = true } = {}) {
  const policy = policyHeader ? policyOf(readFileSync(join(root, 'index.html'), 'utf8')) : null;
  const server = createServer((request, response) => respond(root, policy, request, response));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = await serve(distDir, Number(process.env.PORT ?? 8080));
  console.log(`Ostavel is at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops the server)`);
}
