"""Checks of tools/trgen/trgen.py: the file format, its errors and the C++ literals."""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "trgen"))
import trgen  # noqa: E402


def ends_with_test(test=os.getpid()):
    """In the tool's process before it runs: killed when the test's ends."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    if os.getppid() != test:
        os._exit(1)


def run_tool(args, **kw):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, preexec_fn=ends_with_test, **kw)


def write(d, name, text):
    with open(os.path.join(d, name), "w", encoding="utf-8") as f:
        f.write(text)


class Format(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name
        write(self.d, "en.txt", "# comment\n\nON = On\nPAIR = {a}, {b}\r\nNL = a\\nb \n")

    def tearDown(self):
        self.dir.cleanup()

    def test_reads_english_and_escapes(self):
        write(self.d, "de.txt", "ON=Ein\n  PAIR =  {b} \\u00A0{a}\\u0020  \nNL = x\\\\n\\ty\n")
        keys, en, tables = trgen.load(self.d)
        self.assertEqual(keys, ["ON", "PAIR", "NL"])
        self.assertEqual(en, ["On", "{a}, {b}", "a\nb"])
        de = tables[trgen.LANGS.index("de")]
        self.assertEqual(de, [(0, "Ein"), (1, "{b} \u00a0{a} "), (2, "x\\n\ty")])
        self.assertIsNone(tables[trgen.LANGS.index("fr")])

    def test_errors_name_the_line(self):
        cases = [
            ("de.txt", "ON = Ein\nOFF = Aus\n", "de.txt:2: OFF isn't an ID"),
            ("de.txt", "ON Ein\n", "de.txt:1: expected"),
            ("de.txt", "ON = \\q\n", "de.txt:1: unknown escape"),
            ("de.txt", "ON = \\u12\n", "de.txt:1: \\u needs 4"),
            ("de.txt", "on = x\n", "'on' is not an ID"),
            ("en.txt", "ON = On\nON = Again\n", "en.txt:2: ON is in en.txt twice"),
            ("en.txt", "ON =\n", "en.txt:1: ON has no English"),
        ]
        for name, text, want in cases:
            with self.subTest(text=text):
                write(self.d, "en.txt", "ON = On\nPAIR = {a}, {b}\n")
                write(self.d, name, text)
                with self.assertRaises(trgen.TextError) as e:
                    trgen.load(self.d)
                self.assertIn(want, str(e.exception))
                if name != "en.txt":
                    os.remove(os.path.join(self.d, name))

    def test_doubles_and_empties_reach_the_tables(self):
        write(self.d, "fr.txt", "ON = Oui\nON =\nPAIR = {a}\n")
        keys, en, tables = trgen.load(self.d)
        self.assertEqual(tables[trgen.LANGS.index("fr")], [(0, "Oui"), (0, ""), (1, "{a}")])
        problems = trgen.check(keys, en, tables)
        self.assertIn("fr: ON is translated twice", problems)
        self.assertIn("fr: ON is empty", problems)
        self.assertIn("fr: PAIR has {a}, English {a}{b}", problems)

    def test_only_listed_files_are_read(self):
        write(self.d, "de.txt", "ON = Ein\n")
        _, _, tables = trgen.load(self.d, {"en.txt"})
        self.assertIsNone(tables[trgen.LANGS.index("de")])


class Literals(unittest.TestCase):
    def test_bytes_survive(self):
        cases = {
            "a\"b\\c": '"a\\"b\\\\c"',
            "\u00e9a": '"\\xc3\\xa9""a"',   # a hex escape never swallows a following hex digit
            "\u00e9z": '"\\xc3\\xa9z"',
            "??=": '"\\?\\?="',
            "\n": '"\\x0a"',
        }
        for text, want in cases.items():
            self.assertEqual(trgen.c_string(text), want)


class CommandLine(unittest.TestCase):
    def test_generate_and_check(self):
        with tempfile.TemporaryDirectory() as d:
            write(d, "en.txt", "ON = On\n")
            write(d, "es.txt", "ON = Sí\n")
            out = os.path.join(d, "out")
            tool = os.path.join(HERE, "..", "..", "tools", "trgen", "trgen.py")
            r = run_tool([sys.executable, tool, d, out, "en.txt", "es.txt"])
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(out, "keys.h"), encoding="utf-8") as f:
                self.assertIn("inline constexpr text ON{0};", f.read())
            with open(os.path.join(out, "tables.cpp"), encoding="utf-8") as f:
                body = f.read()
            self.assertIn('{0, "S\\xc3\\xad"},', body)
            r = run_tool([sys.executable, tool, "--check", d], text=True)
            self.assertEqual(r.returncode, 0)
            self.assertIn("ko: no file", r.stdout)


if __name__ == "__main__":
    unittest.main()
