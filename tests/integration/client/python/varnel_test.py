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

    def test_5_text_keeps_nul_and_bytes_that_are_not_utf8(self):
        path = os.path.join(TEST_DIR, "bytes.trc")
        given = [
            "abc\0def",
            b"\x80" * 300,
            b"bad \xc0\xaf \xed\xa0\x80 end",
            os.fsdecode(b"name \xff\xfe"),
        ]
        with varnel.Process("py bytes", trace_file=path) as p:
            for text in given:
                self.assertTrue(p.write(text))
            p.trace("%s", "nul \0 in a trace")
        self.assertTrue(wait_for(lambda: read(path).rstrip("\n").endswith(FOOTER)))

        def unescape(text):
            raw = text.encode("utf-8")
            out = bytearray()
            i = 0
            while i < len(raw):
                if raw[i:i + 2] == b"\\0":
                    out += b"\0"
                    i += 2
                elif raw[i:i + 2] == b"\\x":
                    out.append(int(raw[i + 2:i + 4], 16))
                    i += 4
                else:
                    out.append(raw[i])
                    i += 1
            return bytes(out)

        got = [unescape(m) for m in messages(path)]
        self.assertEqual(got, [b"abc\0def", b"\x80" * 300, b"bad \xc0\xaf \xed\xa0\x80 end",
                               b"name \xff\xfe", b"nul \0 in a trace"])
        self.assertEqual(varnel.escape_text("a\\0b"), b"a\\0b")

    def test_6_logging_handler_from_two_threads(self):
        import logging
        path = os.path.join(HOME, "vrn_trc.trc")
        self.assertEqual(vrnctl("global", "on").returncode, 0)
        logger = logging.getLogger("varnel-test")
        logger.setLevel(logging.DEBUG)
        logger.propagate = False
        handler = varnel.Handler()
        logger.addHandler(handler)
        errors = []
        handler.handleError = lambda record: errors.append(record)

        def work(n):
            for i in range(3):
                logger.info("worker %d step %d", n, i)
            logger.warning("worker %d done", n)

        threads = [threading.Thread(target=work, args=(n,), name="py-worker-%d" % n) for n in (1, 2)]
        logger.debug("main first")
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        try:
            raise ValueError("boom")
        except ValueError:
            logger.exception("it failed")
        handler.close()
        logger.removeHandler(handler)
        self.assertEqual(errors, [])
        self.assertTrue(wait_for(lambda: "> Process removed" in read(path)))
        lines = read(path).splitlines()

        def of(name):
            return [line.split("] > ", 1)[1] for line in lines if line.startswith(name + " (")]

        # Each thread registered once, under its own name, and its records
        # carry the level name; the handler's close ended the process.
        for n in (1, 2):
            self.assertEqual(of("py-worker-%d" % n),
                             ["Thread registered"] + ["INFO worker %d step %d" % (n, i) for i in range(3)] +
                             ["WARNING worker %d done" % n, "Thread removed"])
        main = of("MainThread")
        self.assertEqual(main[:3], ["Thread registered", "Process registered", "DEBUG main first"])
        self.assertIn("ERROR it failed", main)
        self.assertIn("ValueError: boom", main)
        self.assertNotIn("Process or thread already registered", read(path))
        self.assertEqual(vrnctl("global", "close").returncode, 0)

    def test_7_handler_never_raises_and_says_why_a_start_failed(self):
        import logging
        saved = os.environ.pop("VRN_SERV")
        vrnctl("stop", "--wait")
        try:
            handler = varnel.Handler()
            errors = []
            handler.handleError = lambda record: errors.append(__import__("sys").exc_info()[1])
            record = logging.LogRecord("x", logging.INFO, __file__, 1, "hello", None, None)
            started = time.monotonic()
            handler.emit(record)
            self.assertLess(time.monotonic() - started, 8)
            self.assertEqual(len(errors), 1)
            self.assertIn("the trace server did not start: VRN_SERV is not set", str(errors[0]))
            with self.assertRaises(varnel.VarnelError) as raised:
                with varnel.Process("no home"):
                    pass
            self.assertIn("VRN_SERV is not set", str(raised.exception))
        finally:
            os.environ["VRN_SERV"] = saved

    def test_8_status_and_follow_as_json(self):
        import json
        self.assertTrue(varnel.init_process("py json"))
        try:
            # The registration is in the server's tables once its line is handed on.
            registered = vrnctl("wait", "--kept", "--pid", str(os.getpid()), "--match", "> Process registered$",
                                "--timeout", "30")
            self.assertEqual(registered.returncode, 0, registered.stderr)
            status = json.loads(vrnctl("status", "--json").stdout)
            self.assertTrue(status["running"])
            self.assertEqual(status["window"], "offscreen")
            self.assertIn(status["global"]["state"], ("on", "off", "closed"))
            names = [t["name"] for t in status["threads"]]
            self.assertIn("py json", names)
            self.assertTrue(all(isinstance(t["monitor"], bool) for t in status["threads"]))
            self.assertIn("lines lost to write errors", status["counters"])
            varnel.write_string("json line \u00fc")
            # Kept or live, the line comes; the follower is ended once it has.
            follow = subprocess.Popen(["vrnctl", "follow", "-n", "50", "--json", "--name", "py json"],
                                      stdout=subprocess.PIPE, text=True)
            watchdog = threading.Timer(30, follow.kill)
            watchdog.start()
            records = []
            for line in follow.stdout:
                records.append(json.loads(line))
                if records[-1]["text"] == "json line \u00fc":
                    break
            watchdog.cancel()
            follow.kill()
            follow.wait()
            follow.stdout.close()
            mine = [r for r in records if r["text"] == "json line \u00fc"]
            self.assertEqual(len(mine), 1)
            self.assertEqual(set(mine[0]), {"time", "pid", "tid", "name", "line", "text", "kind"})
            self.assertEqual((mine[0]["pid"], mine[0]["name"], mine[0]["kind"]), (os.getpid(), "py json", "trace"))
            self.assertTrue(mine[0]["line"].endswith("> json line \u00fc"))
            self.assertEqual({r["kind"] for r in records} - {"trace", "registry"}, set())
        finally:
            varnel.stop_process()
        empty = json.loads(subprocess.run(["vrnctl", "status", "--json"], capture_output=True, text=True,
                                          env=dict(os.environ, VRN_RUNTIME_DIR=os.path.join(TEST_DIR, "none"))
                                          ).stdout)
        self.assertFalse(empty["running"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
