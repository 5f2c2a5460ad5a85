"""The Python module varnel against the real server: every function, what
each does while no server runs, and the context manager."""

import os
import subprocess
import threading
import time
import unittest

import varnel

HOME = os.environ["VRN_SERV"]
TEST_DIR = os.environ["VRN_TEST_DIR"]
TONES = os.environ["VRN_TONE_LOG"]
FOOTER = "=== end of trace file ==="


def wait_for(done, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.02)
    return done()


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def messages(path):
    return [line.split("] > ", 1)[1] for line in read(path).splitlines() if "] > " in line]


def vrnctl(*args):
    return subprocess.run(["vrnctl", *args], capture_output=True, text=True, timeout=60)


class Varnel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(HOME, exist_ok=True)
        with open(os.path.join(HOME, "footer.ftr"), "w") as f:
            f.write(FOOTER + "\n")

    @classmethod
    def tearDownClass(cls):
        vrnctl("stop", "--wait")

    def test_1_without_a_server_nothing_is_sent_or_started(self):
        self.assertFalse(varnel.register_process("nobody"))
        self.assertIsNone(varnel.write_trace("lost %d", 1))
        self.assertFalse(varnel.write_string("lost"))
        self.assertFalse(varnel.open_trace(os.path.join(TEST_DIR, "none.trc")))
        self.assertFalse(varnel.close_trace())
        for switch in (varnel.trace_on_off, varnel.append_on_off, varnel.dump_on_off):
            self.assertFalse(switch(True))
            self.assertFalse(switch("FALSE"))
        self.assertFalse(varnel.dump_close())
        self.assertEqual(varnel.deregister(), 0)
        self.assertEqual(varnel.stop_process(), varnel.STOP_NOT_CONNECTED)
        self.assertEqual(vrnctl("status").returncode, 1)
        self.assertEqual(read(TONES), "")

    def test_2_unusable_runtime_directory_raises_at_once(self):
        saved = os.environ["VRN_RUNTIME_DIR"]
        bad = os.path.join(TEST_DIR, "open-run")
        os.makedirs(bad, exist_ok=True)
        os.chmod(bad, 0o755)
        os.environ["VRN_RUNTIME_DIR"] = bad
        try:
            with self.assertRaises(varnel.VarnelError) as raised:
                with varnel.Process("refused"):
                    pass
            self.assertIn("vrnctl status", str(raised.exception))
        finally:
            os.environ["VRN_RUNTIME_DIR"] = saved
        self.assertEqual(len(read(TONES).splitlines()), 7)

    def test_3_every_function_against_the_server(self):
        own = os.path.join(TEST_DIR, "own.trc")
        glob = os.path.join(HOME, "vrn_trc.trc")
        self.assertTrue(varnel.init_process("py main", "E"))
        self.assertEqual(vrnctl("status").returncode, 0)
        self.assertTrue(varnel.open_trace(own, False))
        varnel.write_trace("step %d of %s", 1, "two")
        varnel.write_trace("100% as it is")
        self.assertTrue(varnel.write_string("plain \u00fc"))
        self.assertTrue(varnel.trace_on_off(False))
        self.assertTrue(varnel.write_string("not in the file"))
        self.assertTrue(varnel.trace_on_off(True))
        self.assertTrue(varnel.write_string(b"bytes as they are"))

        # A second thread registers under its own name and counts.
        counts = []

        def worker():
            counts.append(varnel.register_process("py worker"))
            varnel.write_string("from the worker")
            counts.append(varnel.deregister())

        t = threading.Thread(target=worker)
        t.start()
        t.join()
        self.assertEqual(counts, [True, 1])

        self.assertTrue(varnel.dump_on_off(True))
        self.assertTrue(wait_for(lambda: os.path.exists(glob)))
        self.assertTrue(varnel.write_string("into the global file"))
        self.assertTrue(wait_for(lambda: "into the global file" in read(glob)))
        self.assertTrue(varnel.dump_on_off(False))
        self.assertTrue(varnel.dump_close())
        self.assertTrue(wait_for(lambda: read(glob).rstrip("\n").endswith(FOOTER)))

        self.assertTrue(varnel.close_trace())
        self.assertTrue(wait_for(lambda: read(own).rstrip("\n").endswith(FOOTER)))
        # The global line is a line of this thread too, so its file has it.
        self.assertEqual(messages(own), ["step 1 of two", "100% as it is", "plain \u00fc",
                                         "bytes as they are", "into the global file"])
        # Appending keeps what the file holds; the switch alone does too.
        self.assertTrue(varnel.append_on_off("TRUE"))
        self.assertTrue(varnel.open_trace(own, True))
        self.assertTrue(varnel.write_string("appended"))
        self.assertTrue(varnel.close_trace())
        self.assertTrue(wait_for(lambda: messages(own)[-1:] == ["appended"]))
        self.assertEqual(len(messages(own)), 6)

        self.assertEqual(varnel.deregister(), 0)
        self.assertEqual(varnel.stop_process(), varnel.STOP_OK)

    def test_4_context_manager_opens_and_closes(self):
        path = os.path.join(TEST_DIR, "ctx.trc")
        with varnel.Process("py ctx", trace_file=path) as p:
            p.trace("%s and %s", "this", "that")
            self.assertTrue(p.write("written"))
        self.assertTrue(wait_for(lambda: read(path).rstrip("\n").endswith(FOOTER)))
        self.assertEqual(messages(path), ["this and that", "written"])
        self.assertIn("py ctx (", read(path))
        self.assertEqual(varnel.__version__, vrnctl("--version").stdout.split()[-1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
