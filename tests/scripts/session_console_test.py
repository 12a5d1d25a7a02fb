#!/usr/bin/python3
"""scripts/session-console.py between a console and a terminal (a pseudo-
terminal here) or a pipe: the programs' lines come out marked, above the
prompt, which is drawn again with what was typed; the typed line reaches the
console; Ctrl-D and the end of piped input end the console's input.

    session_console_test.py SOURCE_DIR
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

HELPER = None

# A console in the manner of `user`: a prompt without a newline, each line it
# gets echoed back as "got: LINE", the end of its input ends it.
CONSOLE = r'''
import sys
n = 1
sys.stdout.write("start: Console\n")
while True:
    sys.stdout.write("\npuma: %d> " % n)
    sys.stdout.flush()
    line = sys.stdin.readline()
    if not line:
        sys.stdout.write("\nbye\n")
        break
    sys.stdout.write("got: %s" % line)
    n += 1
'''


def read_until(fd, text, seconds=5):
    out = b""
    end = time.monotonic() + seconds
    while text.encode() not in out and time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            out += data
    return out.decode("utf-8", "replace")


class SessionConsole(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "prog.log")
        open(self.log, "w").close()
        self.console = os.path.join(self.dir.name, "console.py")
        with open(self.console, "w") as f:
            f.write(CONSOLE)

    def tearDown(self):
        self.dir.cleanup()

    def append(self, text):
        with open(self.log, "a") as f:
            f.write(text)

    def command(self):
        return [sys.executable, HELPER, "--follow", "prog=" + self.log, "--", sys.executable, self.console]

    def test_on_a_terminal_a_line_goes_above_the_prompt_and_the_typed_text_is_drawn_again(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(sys.executable, self.command())
        try:
            self.assertIn("puma: 1> ", read_until(fd, "puma: 1> "))
            os.write(fd, b"mov")
            self.assertIn("mov", read_until(fd, "mov"))
            self.append("refused: joint 2\n")
            screen = read_until(fd, "puma: 1> mov")
            # The prompt line wiped, the marked line, the prompt and "mov" again.
            self.assertIn("\r\x1b[K[prog] refused: joint 2\r\npuma: 1> mov", screen)
            os.write(fd, b"e\x7fe 1\r")  # a Backspace taken back: "move 1"
            self.assertIn("got: move 1", read_until(fd, "puma: 2> "))
            os.write(fd, b"\x04")  # Ctrl-D on an empty line
            self.assertIn("bye", read_until(fd, "bye"))
        finally:
            _, status = os.waitpid(pid, 0)
            os.close(fd)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)

    def test_piped_input_reaches_the_console_and_lines_start_on_their_own(self):
        self.append("half a line")
        p = subprocess.Popen(self.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        self.append(" made whole\nnext\n")
        time.sleep(0.5)
        out, _ = p.communicate("where\n", timeout=10)
        self.assertEqual(p.returncode, 0)
        self.assertIn("got: where", out)
        self.assertIn("bye", out)
        # On lines of their own, before or after the console's first words
        # (a busy host may start the console late).
        self.assertRegex(out, r"(^|\n)\[prog\] half a line made whole\n\[prog\] next\n")
        # Never glued to the prompt.
        self.assertNotIn("> [prog]", out)


if __name__ == "__main__":
    HELPER = os.path.join(sys.argv.pop(1), "scripts", "session-console.py")
    unittest.main()
