// A sound server of the tests' own, for a browser that makes no sound without one (Firefox):
// PulseAudio in a scratch directory (its own XDG_RUNTIME_DIR and HOME, so that it meets no other
// server), whose only output is a null sink, a sink that plays in real time into nothing. A
// stream of silence plays to the sink all the while, as other programs do on a desktop: an idle
// null sink takes its clients' sound in blocks of seconds, unlike any sound card. close() stops
// what it started, by process id.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const sinkName = 'ostavel_test';

export function onPath(program) {
  return (process.env.PATH ?? '').split(delimiter)
    .some((dir) => dir !== '' && existsSync(join(dir, program)));
}

// Why a sound server cannot be started here, or null when it can.
export function soundServerMissing() {
  const missing = ['pulseaudio', 'pactl', 'pacat'].filter((program) => !onPath(program));
  return missing.length === 0 ? null : `${missing.join(', ')} not on PATH (pulseaudio-utils)`;
}

async function until(test, what, patience = 10000) {
  const giveUp = Date.now() + patience;
  while (!test()) {
    if (Date.now() > giveUp) throw new Error(`the sound server: ${what}`);
    await sleep(20);
  }
}

// Starts the server; resolves to `{ env, close }`, `env` what sends a client to it alone.
export async function startSoundServer() {
  const directory = mkdtempSync(join(tmpdir(), 'ostavel-web-sound-'));
  const run = join(directory, 'run');
  mkdirSync(run, { mode: 0o700 });
  mkdirSync(join(directory, 'home'));
  const socket = join(run, 'pulse', 'native');
  const env = {
    ...process.env,
    XDG_RUNTIME_DIR: run,
    HOME: join(directory, 'home'),
    PULSE_SERVER: `unix:${socket}`,
  };
  const log = openSync(join(directory, 'server.log'), 'a');
  const started = [];
  const start = (command, args) => {
    const child = spawn(command, args, { env, stdio: ['ignore', log, log] });
    started.push(child);
    return child;
  };
  // Should the tests end without closing it, it goes with them.
  const orphaned = () => {
    for (const child of started) child.kill('SIGKILL');
  };
  process.once('exit', orphaned);
  const close = async () => {
    process.off('exit', orphaned);
    for (const child of started.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await Promise.race([gone, sleep(3000).then(() => child.kill('SIGKILL'))]);
    }
    rmSync(directory, { recursive: true, force: true });
  };
  try {
    // As root (CI) it says it is not meant to be, and runs all the same.
    start('pulseaudio', ['--system=false', '--daemonize=no', '--exit-idle-time=-1', '-n',
      '--use-pid-file=no', '--log-target=stderr',
      `--load=module-null-sink sink_name=${sinkName} rate=48000 channels=1`,
      '--load=module-native-protocol-unix']);
    await until(() => existsSync(socket), 'its socket never appeared');
    const setDefault = () =>
      spawnSync('pactl', ['set-default-sink', sinkName], { env, stdio: 'ignore' }).status === 0;
    await until(setDefault, 'its null sink never appeared');
    start('pacat', ['--playback', `--device=${sinkName}`, '--raw', '--format=s16le',
      '--rate=48000', '--channels=1', '--latency-msec=10', '/dev/zero']);
  } catch (error) {
    const text = readFileSync(join(directory, 'server.log'), 'utf8').slice(-600);
    await close();
    throw new Error(`${error.message}: ${text}`);
  }
  return { env, close };
}
