"""The site's build refuses a module whose story cannot be moved by copying its memory: any
mutable global besides the stack pointer, its own or imported, is counted; the built module
itself has the stack pointer alone.
    python3 tests/web_module_test.py [MODULE.wasm]"""
import os
import sys
import unittest

sys.dont_write_bytecode = True
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "src", "hosts", "web"))
import build_site  # noqa: E402

HEADER = b"\0asm\1\0\0\0"
BUILT = os.path.join(ROOT, "build-web", "cmake", "src", "hosts", "web", "school-story.wasm")


def section(code, body):
    return bytes([code, len(body)]) + body


def name(text):
    return bytes([len(text)]) + text


# An i32 global: its mutability, then an initialiser (i32.const, a LEB128 number, end).
def global_i32(mutable, value=b"\x80\x80\x04"):
    return b"\x7f" + bytes([mutable]) + b"\x41" + value + b"\x0b"


class MutableGlobals(unittest.TestCase):
    def test_counts_own_and_imported_mutable_globals(self):
        cases = [
            ("the stack pointer alone", section(6, b"\1" + global_i32(1)), 1),
            ("a second mutable global", section(6, b"\2" + global_i32(1) + global_i32(1, b"\x00")), 2),
            ("a constant beside it", section(6, b"\2" + global_i32(1) + global_i32(0)), 1),
            ("an imported mutable global too",
             section(2, b"\2" + name(b"env") + name(b"f") + b"\0\0"
                     + name(b"env") + name(b"g") + b"\3\x7f\1") + section(6, b"\1" + global_i32(1)), 2),
            ("an imported memory and table before it",
             section(2, b"\2" + name(b"env") + name(b"m") + b"\2\1\1\2"
                     + name(b"env") + name(b"t") + b"\1\x70\0\1") + section(6, b"\1" + global_i32(1)), 1),
        ]
        for what, body, expected in cases:
            with self.subTest(what):
                self.assertEqual(build_site.mutable_globals(HEADER + body), expected)

    def test_the_built_module_has_the_stack_pointer_alone(self):
        path = next((a for a in sys.argv[1:] if a.endswith(".wasm")), BUILT)
        if not os.path.exists(path):
            self.skipTest("no web build here")
        with open(path, "rb") as f:
            self.assertEqual(build_site.mutable_globals(f.read()), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
