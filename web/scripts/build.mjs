// Builds the game with emscripten and puts the page together in dist/: the HTML, its style and
// scripts, xterm.js, and ostavel.js with ostavel.wasm. Any static server can serve dist/.

import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
export const distDir = join(webDir, 'dist');
const repoDir = dirname(webDir);
const buildDir = join(webDir, 'build-wasm');
const xtermDir = join(webDir, 'node_modules', '@xterm', 'xterm');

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

export function build() {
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

  rmSync(distDir, { recursive: true, force: true });
  mkdirSync(distDir);
  for (const file of ['index.html', 'style.css', 'page.js', 'speaker.js']) {
    copyFileSync(join(webDir, 'page', file), join(distDir, file));
  }
  for (const file of ['ostavel.js', 'ostavel.wasm']) {
    copyFileSync(join(buildDir, file), join(distDir, file));
  }
  copyFileSync(join(xtermDir, 'css', 'xterm.css'), join(distDir, 'xterm.css'));
  // Without its source map: nothing is fetched that the page does not need.
  const xterm = readFileSync(join(xtermDir, 'lib', 'xterm.mjs'), 'utf8');
  writeFileSync(join(distDir, 'xterm.mjs'), xterm.replace(/\n\/\/# sourceMappingURL=.*\s*$/, '\n'));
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
