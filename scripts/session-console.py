#!/usr/bin/python3
"""The operator's terminal of a session (scripts/run-session.sh).

    session-console.py [--follow NAME=FILE]... [--wait PID]... -- CONSOLE [ARGS...]

Runs the console CONSOLE (the program `user`) with its input and output
passing through here, and shows in the same terminal every line that the
session's other programs write into their log files (FILE, followed as it
grows), as it comes, marked "[NAME]". A line that arrives while the console's
prompt ("puma: N> ") is on the screen is written above it, and the prompt is
drawn again with what has been typed so far, so that neither is garbled.

On a terminal the line is edited here (Backspace, Ctrl-U; Enter sends it);
Ctrl-D on an empty line or Ctrl-C ends the session as "exit" would, through
the end of the console's input. Piped input is passed on as it is.

After the console has ended it goes on showing the programs' lines until the
processes given with --wait have ended (at most 5 s more). Exit status: the
console's.
"""
import os
import select
import signal
import subprocess
import sys
import termios
import time


class Follower:
    """The complete lines that a log file gains, from its start."""

    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.fd = -1
        self.rest = b""

    def lines(self, final=False):
        if self.fd < 0:
            try:
                self.fd = os.open(self.path, os.O_RDONLY)
            except OSError:
                return []
        chunks = []
        while True:
            data = os.read(self.fd, 65536)
            if not data:
                break
            chunks.append(data)
        self.rest += b"".join(chunks)
        *done, self.rest = self.rest.split(b"\n")
        if final and self.rest:
            done.append(self.rest)
            self.rest = b""
        return [d.decode("utf-8", "replace").rstrip("\r") for d in done]


class Screen:
    """The operator's terminal: lines above, the prompt and the typed text last.

    On a terminal the prompt line is wiped before a line is written and drawn
    again after it; elsewhere (output into a pipe or a file) the console's
    output passes through unchanged and a line that comes while the prompt
    stands just starts on a line of its own.
    """

    def __init__(self, tty):
        self.tty = tty
        self.prompt = ""  # the console's unfinished line, on the screen
        self.typed = ""  # what the operator has typed after it
        self.out = sys.stdout

    def _wipe(self):
        if self.prompt or self.typed:
            self.out.write("\r\033[K" if self.tty else "\n")

    def _redraw(self):
        if self.tty:
            self.out.write(self.prompt + self.typed)
        else:
            self.prompt = ""

    def line(self, text):
        self._wipe()
        self.out.write(text + "\n")
        self._redraw()
        self.out.flush()

    def console_output(self, text):
        *lines, rest = text.split("\n")
        if lines:
            if self.tty:
                self._wipe()
                self.out.write(self.prompt + "\n".join(lines) + "\n")
            else:
                self.out.write("\n".join(lines) + "\n")
            self.prompt = rest
            self.out.write(rest + (self.typed if self.tty else ""))
        else:
            self.prompt += rest
            self.out.write(rest)
        self.out.flush()

    def echo(self, text):
        self.typed += text
        self.out.write(text)
        self.out.flush()

    def erase(self, count):
        count = min(count, len(self.typed))
        if count:
            self.typed = self.typed[:-count]
            self.out.write("\b \b" * count)
            self.out.flush()

    def enter(self):
        line = self.typed
        self.typed = ""
        self.prompt = ""
        self.out.write("\n")
        self.out.flush()
        return line


def main(argv):
    follows, waits, command = [], [], []
    i = 1
    while i < len(argv):
        a = argv[i]
        if a == "--" and i + 1 < len(argv):
            command = argv[i + 1:]
            break
        if a == "--follow" and i + 1 < len(argv) and "=" in argv[i + 1]:
            name, path = argv[i + 1].split("=", 1)
            follows.append(Follower(name, path))
        elif a == "--wait" and i + 1 < len(argv) and argv[i + 1].isdigit():
            waits.append(int(argv[i + 1]))
        else:
            sys.stderr.write(__doc__)
            return 2
        i += 2
    if not command:
        sys.stderr.write(__doc__)
        return 2

    tty = os.isatty(0) and os.isatty(1)
    screen = Screen(tty)
    # The console in a session of its own: Ctrl-C reaches this program, which
    # ends the session in order, not the console in the middle of a send.
    console = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    interrupted = []
    signal.signal(signal.SIGINT, lambda *_: interrupted.append(1))
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)

    saved = None
    if tty:
        saved = termios.tcgetattr(0)
        mode = termios.tcgetattr(0)
        mode[3] &= ~(termios.ICANON | termios.ECHO)  # lflag: we edit and echo; signals stay
        mode[6][termios.VMIN] = 1
        mode[6][termios.VTIME] = 0
        termios.tcsetattr(0, termios.TCSANOW, mode)

    to_console = console.stdin.fileno()
    from_console = console.stdout.fileno()
    input_open = True
    pending = b""  # typed bytes of a character not yet whole

    def end_input():
        nonlocal input_open
        if input_open:
            input_open = False
            try:
                console.stdin.close()
            except OSError:
                pass

    def send(data):
        try:
            os.write(to_console, data)
        except OSError:
            end_input()

    try:
        console_open = True
        while console_open:
            if interrupted:
                interrupted.clear()
                screen.line("(Ctrl-C: ending the session)")
                end_input()
            fds = [from_console] + ([0] if input_open else [])
            try:
                ready, _, _ = select.select(fds, [], [], 0.05)
            except InterruptedError:
                ready = []
            if from_console in ready:
                data = os.read(from_console, 65536)
                if not data:
                    console_open = False
                else:
                    screen.console_output(data.decode("utf-8", "replace"))
            if 0 in ready:
                data = os.read(0, 4096)
                if not data:
                    end_input()
                elif not tty:
                    send(data)
                else:
                    pending += data
                    text = pending.decode("utf-8", "ignore")
                    pending = pending[len(text.encode("utf-8")):] if text else pending
                    for ch in text:
                        if ch in "\r\n":
                            send((screen.enter() + "\n").encode("utf-8"))
                        elif ch in "\x7f\x08":
                            screen.erase(1)
                        elif ch == "\x15":
                            screen.erase(len(screen.typed))
                        elif ch == "\x04":
                            if not screen.typed:
                                screen.line("(end of input: ending the session)")
                                end_input()
                        elif ch >= " ":
                            screen.echo(ch)
            for f in follows:
                for text in f.lines():
                    if text.strip():
                        screen.line("[%s] %s" % (f.name, text))
        status = console.wait()
        # The other programs' last words.
        end = time.monotonic() + 5
        while time.monotonic() < end:
            for f in follows:
                for text in f.lines():
                    if text.strip():
                        screen.line("[%s] %s" % (f.name, text))
            if not any(alive(p) for p in waits):
                break
            time.sleep(0.05)
        for f in follows:
            for text in f.lines(final=True):
                if text.strip():
                    screen.line("[%s] %s" % (f.name, text))
        if screen.prompt or screen.typed:
            screen.out.write("\n")
            screen.out.flush()
        return status
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSANOW, saved)
        end_input()


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A child of the shell that has ended but not been waited for is a zombie.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][:1] != "Z"
    except OSError:
        return False


if __name__ == "__main__":
    sys.exit(main(sys.argv))
