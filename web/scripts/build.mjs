// Builds the game with emscripten and puts the page together in dist/: the HTML with its layout
// script inside, its style and scripts, xterm.js, ostavel.js with ostavel.wasm, the web app
// manifest with its icons, and the service worker that keeps them for playing offline. Any static
// server can serve dist/.
//
// Every file but the page itself, the manifest and the service worker carries a hash of its
// content in its name, so that a server may let browsers keep it for good: a new build names
// its changed files anew. Each file also comes compressed beside it (.gz and .br), for a server
// that sends those as they are.

import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { delimiter, dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants as zlib, gzipSync } from 'node:zlib';

export const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
export const distDir = join(webDir, 'dist');
const repoDir = dirname(webDir);
const buildDir = join(webDir, 'build-wasm');
const pageDir = join(webDir, 'page');
const xtermDir = join(webDir, 'node_modules', '@xterm', 'xterm');

// Names with a content hash look like page.0123456789.js: ten hex digits before the extension.
export const hashedName = /\.[0-9a-f]{10}\.[a-z]+$/;

function onPath(program) {
  return (process.env.PATH ?? '')
    .split(delimiter)
    .some((dir) => dir !== '' && readdirSafe(dir).includes(program));
}

function readdirSafe(dir) {
  try {
    return readdirSync(dir);
  } catch {
    return [];
  }
}

function run(program, args, env) {
  console.log(`> ${program} ${args.join(' ')}`);
  execFileSync(program, args, { cwd: webDir, env, stdio: 'inherit' });
}

function compileGame() {
  if (!onPath('emcmake')) {
    throw new Error('emscripten is not installed (Debian: scripts/install-deps in web/)');
  }
  // Debian's emscripten finds its JavaScript optimizer's modules there.
  const nodePath = ['/usr/share/nodejs', process.env.NODE_PATH].filter(Boolean).join(delimiter);
  const env = { ...process.env, NODE_PATH: nodePath };
  const generator = onPath('ninja') ? ['-G', 'Ninja'] : [];
  run('emcmake', ['cmake', '-S', repoDir, '-B', buildDir, ...generator,
    '-DCMAKE_BUILD_TYPE=MinSizeRel', '-DOSTAVEL_BUILD_TESTS=OFF'], env);
  run('cmake', ['--build', buildDir, '--target', 'ostavel_web', '--parallel', '4'], env);
}

// The page's files as they go into dist/, each under the name it is fetched by.
class Site {
  constructor() {
    this.files = new Map();
    this.names = new Map();
  }

  // Adds `content` under its own name with its hash in it; returns that name.
  addHashed(name, content) {
    const hash = createHash('sha256').update(content).digest('hex').slice(0, 10);
    const ext = extname(name);
    const hashed = `${name.slice(0, -ext.length)}.${hash}${ext}`;
    this.files.set(hashed, content);
    this.names.set(name, hashed);
    return hashed;
  }

  add(name, content) {
    this.files.set(name, content);
  }

  // The name a file went in under.
  nameOf(name) {
    const found = this.names.get(name);
    if (found === undefined) throw new Error(`${name} is not in the page yet`);
    return found;
  }

  // `text` with each of `names`, quoted as `quote` and after `prefix` (`"style.css"`,
  // `'./keys.js'`), changed to the name its file went in under. A name that is not there is a
  // mistake in the build.
  linked(text, file, names, { quote = '"', prefix = '' } = {}) {
    let out = text;
    for (const name of names) {
      const from = `${quote}${prefix}${name}${quote}`;
      if (!out.includes(from)) throw new Error(`${file} does not refer to ${from}`);
      out = out.replaceAll(from, `${quote}${prefix}${this.nameOf(name)}${quote}`);
    }
    return out;
  }
}

const iconSizes = [192, 512];

function drawn(svg, size) {
  if (!onPath('rsvg-convert')) {
    throw new Error('rsvg-convert is not installed (Debian: scripts/install-deps in web/)');
  }
  return execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), svg]);
}

function fromPage(file) {
  return readFileSync(join(pageDir, file), 'utf8');
}

// The page with its layout script in it, where the page names it: it runs before the page is
// first drawn, with no request to wait for.
function withLayoutInside(html) {
  const tag = '<script src="layout.js"></script>';
  if (!html.includes(tag)) throw new Error(`index.html has no ${tag}`);
  const script = fromPage('layout.js');
  if (/<\/script/i.test(script)) throw new Error('layout.js cannot go inside a <script>');
  return html.replace(tag, () => `<script>\n${script}</script>`);
}

// The page with its policy allowing the scripts written inside it, each by its hash, and no
// other: the layout script goes in at build time, and would otherwise be refused.
function withInlineScriptsAllowed(html) {
  const hashes = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)]
    .map(([, script]) => `'sha256-${createHash('sha256').update(script).digest('base64')}'`);
  const policy = policyOf(html);
  const allowed = policy.replace(/(^|;\s*)script-src ([^;]*)/,
    (directive) => [directive, ...hashes].join(' '));
  if (allowed === policy && hashes.length > 0) throw new Error('the policy has no script-src');
  return html.replace(policy, () => allowed);
}

// The service worker, told what to keep: the page and every file it loads. Its cache's name
// changes with any of them, which makes browsers take the new worker and its files.
function serviceWorker(kept) {
  const version = createHash('sha256').update(kept.join('\n')).digest('hex').slice(0, 10);
  const source = fromPage('sw.js');
  const marker = 'const build = null;';
  if (!source.includes(marker)) throw new Error(`sw.js has no ${marker}`);
  return source.replace(marker, `const build = ${JSON.stringify({ version, files: kept })};`);
}

export function assemble(site) {
  // The files nothing else is named in first, then those that name them.
  const xterm = readFileSync(join(xtermDir, 'lib', 'xterm.mjs'), 'utf8');
  // Without its source map: nothing is fetched that the page does not need.
  site.addHashed('xterm.mjs', xterm.replace(/\n\/\/# sourceMappingURL=.*\s*$/, '\n'));
  site.addHashed('xterm.css', readFileSync(join(xtermDir, 'css', 'xterm.css')));
  site.addHashed('ostavel.wasm', readFileSync(join(buildDir, 'ostavel.wasm')));
  const icon = join(repoDir, 'packaging', 'ostavel.svg');
  site.addHashed('icon.svg', readFileSync(icon));
  // Drawings of the icon for the systems that install a page only with one.
  for (const size of iconSizes) site.addHashed(`icon-${size}.png`, drawn(icon, size));
  const ownFiles = ['style.css', 'loading.js', 'speaker.js', 'keys.js', 'announcer.js', 'fit.js'];
  for (const file of ownFiles) {
    site.addHashed(file, fromPage(file));
  }
  const game = readFileSync(join(buildDir, 'ostavel.js'), 'utf8');
  site.addHashed('ostavel.js', site.linked(game, 'ostavel.js', ['ostavel.wasm']));
  const modules = ['xterm.mjs', 'ostavel.js', 'speaker.js', 'keys.js', 'announcer.js', 'fit.js'];
  site.addHashed('page.js',
    site.linked(fromPage('page.js'), 'page.js', modules, { quote: "'", prefix: './' }));
  site.add('manifest.webmanifest', site.linked(fromPage('manifest.webmanifest'),
    'manifest.webmanifest', ['icon.svg', ...iconSizes.map((size) => `icon-${size}.png`)]));
  // What the page ships comes with its licences, linked from the page.
  site.addHashed('LICENSE.txt', readFileSync(join(repoDir, 'LICENSE')));
  site.addHashed('THIRD-PARTY-NOTICES.txt', notices());
  const page = site.linked(withLayoutInside(fromPage('index.html')), 'index.html',
    ['xterm.css', 'style.css', 'loading.js', 'page.js', 'icon.svg', 'LICENSE.txt',
      'THIRD-PARTY-NOTICES.txt']);
  site.add('index.html', withInlineScriptsAllowed(page));
  // The icons' drawings are for installing, which needs the network anyway.
  const kept = [...site.names.values()].filter((name) => !name.endsWith('.png'));
  site.add('sw.js', serviceWorker(['./', 'manifest.webmanifest', ...kept]));
}

// The page's Content-Security-Policy, as its meta tag gives it: the server sends the same as a
// header, and DEPLOY.md asks a host to.
export function policyOf(html) {
  const found = html.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/);
  if (found === null) throw new Error('index.html has no Content-Security-Policy');
  return found[1];
}

// Where emscripten keeps its own sources, whose C library is compiled into the game.
function emscriptenRoot() {
  const config = execFileSync('em-config', ['EMSCRIPTEN_ROOT'], { encoding: 'utf8' }).trim();
  return config || '/usr/share/emscripten';
}

// The licences of what the page carries besides the game: xterm.js's own LICENSE, and the C
// library's, as the versions built in give them; the template says the rest.
function notices() {
  const template = readFileSync(join(webDir, 'THIRD-PARTY-NOTICES.txt.in'), 'utf8');
  const filled = {
    '@XTERM_LICENSE@': readFileSync(join(xtermDir, 'LICENSE'), 'utf8').trimEnd(),
    '@MUSL_COPYRIGHT@': readFileSync(
      join(emscriptenRoot(), 'system', 'lib', 'libc', 'musl', 'COPYRIGHT'), 'utf8').trimEnd(),
  };
  let text = template;
  for (const [marker, content] of Object.entries(filled)) {
    if (!text.includes(marker)) throw new Error(`THIRD-PARTY-NOTICES.txt.in has no ${marker}`);
    text = text.replace(marker, () => content);
  }
  return text;
}

function compressed(content) {
  return {
    gz: gzipSync(content, { level: 9 }),
    br: brotliCompressSync(content, {
      params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: content.length },
    }),
  };
}

function write(site) {
  rmSync(distDir, { recursive: true, force: true });
  mkdirSync(distDir);
  for (const [name, content] of site.files) {
    writeFileSync(join(distDir, name), content);
    if (name.endsWith('.png')) continue; // compressed already
    const { gz, br } = compressed(Buffer.from(content));
    writeFileSync(join(distDir, `${name}.gz`), gz);
    writeFileSync(join(distDir, `${name}.br`), br);
  }
}

export function build() {
  compileGame();
  const site = new Site();
  assemble(site);
  write(site);
  console.log(`The page is in ${distDir}`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  try {
    build();
  } catch (error) {
    console.error(error.message);
    process.exit(1);
  }
}
