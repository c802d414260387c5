// The page for a static host, as a release hands it out: the built page (dist/) as site/, and
// DEPLOY.md with the headers to send, the page's own policy written in. Made into a zip that is
// the same bytes wherever it is made (scripts/make-zip):
//
//   node scripts/bundle.mjs OUTPUT.zip      (after the build: npm run build)

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { distDir, policyOf, webDir } from './build.mjs';

const marker = '@CONTENT_SECURITY_POLICY@';

// DEPLOY.md with the policy of the page built: it allows the page's inline scripts by their
// hashes, so it changes with them.
export function deployNotes(policy = policyOf(readFileSync(join(distDir, 'index.html'), 'utf8'))) {
  const notes = readFileSync(join(webDir, 'DEPLOY.md'), 'utf8');
  if (!notes.includes(marker)) throw new Error(`DEPLOY.md has no ${marker}`);
  return notes.replaceAll(marker, () => policy);
}

function bundle(zip) {
  const scratch = mkdtempSync(join(tmpdir(), 'ostavel-bundle-'));
  try {
    const notes = join(scratch, 'DEPLOY.md');
    writeFileSync(notes, deployNotes());
    execFileSync('python3', [join(dirname(webDir), 'scripts', 'make-zip'), zip,
      basename(zip, '.zip'), `${distDir}=site`, `${notes}=DEPLOY.md`], { stdio: 'inherit' });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const zip = process.argv[2];
  if (!zip?.endsWith('.zip')) {
    console.error('Usage: node scripts/bundle.mjs OUTPUT.zip');
    process.exit(2);
  }
  bundle(zip);
}
