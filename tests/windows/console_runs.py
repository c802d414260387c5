#!/usr/bin/env python3
"""Whole runs of ostavel.exe under Wine on a pseudo-terminal, as a player at a terminal sees them.

    console_runs.py RUN OSTAVEL_EXE WINE_COMMAND...

The runs of the console's modes (modes_*) take console_modes.exe in place of ostavel.exe.

Wine's console keeps a screen of its own and draws it on the terminal (a trailing blank becomes a
cursor move, every write is wrapped in hiding and showing the cursor), so what is checked is the
screen that results, not the bytes the game wrote. Exit status 77 skips the run.
"""

import os
import pty
import select
import sys
import termios
import time

TITLE = "Ostavel (Role-Playing Game) version 1.0"
TITLE_PROMPT = "Select: 1.Start New Game/2.Credits/3.Close"
# A program that Windows ends for Ctrl-C exits with STATUS_CONTROL_C_EXIT, whose low byte is
# what a POSIX parent sees of it.
INTERRUPTED = 0xC000013A & 0xFF


class Screen:
    """Enough of a VT100 to draw what Wine's console writes: text, line ends, cursor moves and
    clears. The rows grow as the text scrolls, so nothing is lost off the top."""

    def __init__(self):
        self.rows = [[]]
        self.row = 0
        self.column = 0

    def _put(self, ch):
        line = self.rows[self.row]
        while len(line) < self.column:
            line.append(" ")
        if self.column < len(line):
            line[self.column] = ch
        else:
            line.append(ch)
        self.column += 1

    def _down(self):
        self.row += 1
        while len(self.rows) <= self.row:
            self.rows.append([])

    def _sequence(self, parameters, final):
        numbers = [int(p) if p.isdigit() else 0 for p in parameters.lstrip("?").split(";")]
        count = max(numbers[0], 1)
        if final == "C":
            self.column += count
        elif final == "D":
            self.column = max(self.column - count, 0)
        elif final == "A":
            self.row = max(self.row - count, 0)
        elif final == "B":
            for _ in range(count):
                self._down()
        elif final == "G":
            self.column = count - 1
        elif final == "K" and numbers[0] == 0:
            del self.rows[self.row][self.column:]
        # Cursor shown or hidden, colours, titles: nothing on the screen.

    def feed(self, text):
        i = 0
        while i < len(text):
            ch = text[i]
            i += 1
            if ch == "\r":
                self.column = 0
            elif ch == "\n":
                self._down()
            elif ch == "\b":
                self.column = max(self.column - 1, 0)
            elif ch == "\x1b" and i < len(text) and text[i] == "[":
                end = i + 1
                while end < len(text) and not ("@" <= text[end] <= "~"):
                    end += 1
                if end < len(text):
                    self._sequence(text[i + 1:end], text[end])
                i = end + 1
            elif ch == "\x1b" and i < len(text) and text[i] == "]":
                end = text.find("\x07", i)
                i = len(text) if end < 0 else end + 1
            elif ch >= " ":
                self._put(ch)

    def lines(self):
        return ["".join(line).rstrip() for line in self.rows]

    def text(self):
        return "\n".join(self.lines())


class Run:
    def __init__(self, command, env=None, sound=False):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if env is not None:
                os.environ.clear()
                os.environ.update(env)
            os.environ["TERM"] = "xterm"
            # Wine's sound drivers off unless the run is to be heard: on a machine without a
            # sound card, the first start of a prefix has its ALSA driver write the sound
            # library's complaints to the terminal, among the game's lines. The game is then
            # silent, as it is where no device opens.
            if not sound:
                os.environ["WINEDLLOVERRIDES"] = "winealsa.drv=d;winepulse.drv=d;wineoss.drv=d"
            os.execvp(command[0], command)
        self.raw = b""
        self.status = None

    def screen(self):
        screen = Screen()
        screen.feed(self.raw.decode("utf-8", "replace"))
        return screen

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        self.raw += data
        return bool(data)

    def wait_for(self, text, seconds=30.0):
        """Whether `text` shows on the screen within `seconds` (Wine may first build its prefix)."""
        end = time.monotonic() + seconds
        while text not in self.screen().text():
            if time.monotonic() > end or not self._read(0.05):
                return text in self.screen().text()
        return True

    def type(self, keys):
        # Wine's console takes the terminal out of line mode only once the program first waits
        # for input; keys typed before would be echoed and held back by the terminal itself.
        end = time.monotonic() + 10
        while termios.tcgetattr(self.fd)[3] & (termios.ECHO | termios.ICANON):
            if time.monotonic() > end:
                raise Failure("the terminal was never put out of line mode")
            self._read(0.01)
        os.write(self.fd, keys.encode())

    def wait_for_end(self, seconds=15.0):
        """The exit status once the program has ended, or None while it runs on."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self._read(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
        return None

    def stop(self):
        if self.status is None:
            try:
                os.killpg(self.pid, 9)
            except OSError:
                pass
            os.waitpid(self.pid, 0)


class Failure(Exception):
    pass


def check(condition, what, run):
    if not condition:
        raise Failure(what + "\n--- screen ---\n" + run.screen().text())


def check_status(run, expected, what=None):
    """Waits for the game to end, and checks it ended with `expected` (which `what` names)."""
    status = run.wait_for_end()
    check(status == expected, f"ended with {status}, not {what or expected}", run)


def a_key_ends_it(run, key, expected):
    """The game waits for a key at its last line; `key` ends it with the status `expected`."""
    check(run.wait_for_end(0.5) is None, "ended before the key", run)
    run.type(key)
    check_status(run, expected)


def ctrl_c_at_the_title(run):
    """Ctrl-C at the title's prompt, up to the game's "Press any key..." after it."""
    check(run.wait_for(TITLE_PROMPT, 60), "no title prompt", run)
    run.type("\x03")
    check(run.wait_for("Press any key..."), "no notice of the Ctrl-C", run)


def title_then_close(run):
    check(run.wait_for(TITLE_PROMPT, 60), "no title prompt", run)
    check(TITLE in run.screen().lines(), "no title line", run)
    run.type("3\r")
    check(run.wait_for("Linking out..."), "no closing line", run)
    a_key_ends_it(run, "k", 0)


def typed_answer(run):
    check(run.wait_for(TITLE_PROMPT, 60), "no title prompt", run)
    run.type("1\r")
    check(run.wait_for("What is your name? "[:-1]), "no name prompt", run)
    # A typing mistake taken back with Backspace.
    run.type("Adx\x7fa\r")
    check(run.wait_for("You step outside."), "no morning lines", run)
    check("Greetings, Ada" in run.screen().lines(), "no greeting of the name typed", run)


def error_marker(run):
    check(run.wait_for(TITLE_PROMPT, 60), "no title prompt", run)
    run.type("x\r")
    # The marker's corner is drawn with box-drawing characters, in UTF-8 on this terminal.
    check(run.wait_for("[Invalid character]\u2500\u2500\u2518"), "no error marker", run)
    line = next(l for l in run.screen().lines() if "[Invalid character]" in l)
    # Past column 40 the corner stands to the right of the message, under the x in column 45.
    check(line.index("\u2518") == 44, f"marker's corner in column {line.index(chr(0x2518)) + 1}",
          run)


def ctrl_c_at_a_prompt(run):
    ctrl_c_at_the_title(run)
    check("<Ctrl-C>" in run.screen().text(), "no <Ctrl-C>", run)
    a_key_ends_it(run, " ", 1)


def ctrl_c_during_a_pause(run):
    check(run.wait_for(TITLE_PROMPT, 60), "no title prompt", run)
    run.type("\x03")
    # The game pauses after "<Ctrl-C>" and after "Press any key...": a Ctrl-C in either ends it
    # as Windows ends an interrupted program.
    check(run.wait_for("<Ctrl-C>"), "no <Ctrl-C>", run)
    run.type("\x03")
    check_status(run, INTERRUPTED)


# The console's modes as tests/windows/console_modes.exe prints them at each step.
QUICK_EDIT = 0x40
EXTENDED_FLAGS = 0x80


def modes(run, step):
    """The input mode, output mode and code page printed at `step`, once its line has ended."""
    check(run.wait_for(step + ":"), f"no modes {step}", run)
    end = time.monotonic() + 15
    while True:
        lines = run.screen().lines()
        at = next(i for i, l in enumerate(lines) if l.startswith(step + ":"))
        if at + 1 < len(lines):
            words = lines[at].split()
            return int(words[-6], 16), int(words[-4], 16), int(words[-1])
        check(time.monotonic() < end, f"the modes {step} did not end their line", run)
        run._read(0.05)


def check_playing_modes(run):
    found = modes(run, "found")
    playing = modes(run, "playing")
    check(playing[2] == 65001, f"the code page while playing is {playing[2]}, not UTF-8", run)
    if found[0] & QUICK_EDIT:
        check(not playing[0] & QUICK_EDIT and playing[0] & EXTENDED_FLAGS,
              f"QuickEdit is on while playing: input mode {playing[0]:#x}", run)
    else:
        print("Wine's console found no QuickEdit to turn off", file=sys.stderr)
    return found


def modes_given_back(run):
    found = check_playing_modes(run)
    check(modes(run, "given back") == found, "the modes were not given back", run)
    # The crash filter the session installs gives them back too.
    check(modes(run, "after the crash filter") == found,
          "the crash filter did not give the modes back", run)
    check_status(run, 0)


def modes_after_a_crash(run):
    found = check_playing_modes(run)
    check(modes(run, "after a crash") == found, "a crash left the console in the game's modes", run)
    # The access violation's code, 0xC0000005, as a POSIX parent sees it.
    check_status(run, 5, "the crash's 5")


def modes_after_abort(run):
    found = check_playing_modes(run)
    check(modes(run, "after abort") == found, "abort() left the console in the game's modes", run)
    check_status(run, 3, "abort's 3")


RUNS = {f.__name__: f for f in
        (title_then_close, typed_answer, error_marker, ctrl_c_at_a_prompt, ctrl_c_during_a_pause,
         modes_given_back, modes_after_a_crash, modes_after_abort)}


def main():
    name, exe, wine = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not os.path.exists(exe):
        print(f"skipped: {exe} is not built", file=sys.stderr)
        return 77
    way = {"modes_after_a_crash": ["crash"], "modes_after_abort": ["abort"]}.get(name, [])
    run = Run(wine + [exe] + way)
    try:
        RUNS[name](run)
    except Failure as failure:
        print(f"FAIL {name}: {failure}", file=sys.stderr)
        return 1
    finally:
        run.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
