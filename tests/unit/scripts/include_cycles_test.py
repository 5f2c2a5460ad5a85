"""scripts/include_cycles.py on small source trees: which cycles and which
includes against the layering it names, and its exit codes."""

import os
import shutil
import subprocess
import sys
import unittest

SCRIPT = sys.argv.pop(1)
TEST_DIR = os.environ["VRN_TEST_DIR"]


def make_tree(name, files):
    """A tree below the test folder: {path: [included names]}."""
    root = os.path.join(TEST_DIR, name)
    shutil.rmtree(root, ignore_errors=True)
    for path, includes in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            for include in includes:
                f.write(f'#include "{include}"\n')
            f.write("#include <string>\n")
    return root


def check(root, *options):
    r = subprocess.run([sys.executable, SCRIPT, *options, root],
                       capture_output=True, text=True, check=False)
    return r.returncode, r.stdout


class IncludeCycles(unittest.TestCase):
    def test_cycles_inside_a_folder(self):
        root = make_tree("cycles", {
            # a -> b -> c -> a, found through the headers either file includes
            "lib/a.h": [], "lib/a.cpp": ["a.h", "b.h"],
            "lib/b.h": ["c.h"], "lib/b.cpp": ["b.h"],
            "lib/c.h": [], "lib/c.cpp": ["c.h", "a.h"],
            # a file and its own header are one module
            "lib/d.h": [], "lib/d.cpp": ["d.h", "a.h"],
            # across folders is not a folder's cycle
            "one/x.h": [], "one/x.cpp": ["y.h"],
            "two/y.h": [], "two/y.cpp": ["x.h"],
        })
        code, out = check(root)
        self.assertEqual(code, 1, out)
        self.assertIn("include cycle in lib/: a -> b -> c -> a", out)
        self.assertIn('a.cpp:2 includes "b.h"', out)
        self.assertIn('c.cpp:2 includes "a.h"', out)
        self.assertNotIn("d ->", out)
        self.assertNotIn("one/", out)
        self.assertIn("1 include cycle(s), 0 include(s) against the layering", out)

        code, report = check(root, "--report-only")
        self.assertEqual((code, report), (0, out))

    def test_includes_against_the_layering(self):
        root = make_tree("layers", {
            "protocol/wire.h": [],
            "platform/queue.h": ["wire.h"],
            "platform/queue.cpp": ["queue.h", "registry.h"],       # up into the core
            "server/core/registry.h": ["queue.h", "wire.h"],
            "server/core/registry.cpp": ["registry.h", "window.h"],  # up into the ui
            "server/ui/window.h": ["registry.h", "queue.h"],
            "client/api.cpp": ["queue.h", "registry.h"],          # client into the core
            "tests/any_test.cpp": ["window.h", "api_missing.h"],  # tests may include anything
        })
        code, out = check(root)
        self.assertEqual(code, 1, out)
        self.assertEqual(sorted(l for l in out.splitlines() if "layering:" in l), [
            'include against the layering: client/api.cpp:2: client includes "registry.h" '
            '(server/core/registry.h)',
            'include against the layering: platform/queue.cpp:2: platform includes "registry.h" '
            '(server/core/registry.h)',
            'include against the layering: server/core/registry.cpp:2: server/core includes '
            '"window.h" (server/ui/window.h)',
        ])

    def test_a_bare_name_goes_to_the_nearest_file_and_a_tie_fails(self):
        root = make_tree("names", {
            "app/one/util.h": [], "app/two/util.h": [],
            "app/one/main.cpp": ["util.h"],    # beside it
            "app/three/x.cpp": ["util.h"],     # one/ and two/ are as near: a tie
            "app/three/y.cpp": ["two/util.h"],  # a name with its folder
        })
        code, out = check(root)
        self.assertEqual(code, 2, out)
        self.assertEqual([l for l in out.splitlines() if l.startswith("ambiguous")], [
            'ambiguous include: app/three/x.cpp:1: "util.h" may be any of '
            'app/one/util.h, app/two/util.h'])


if __name__ == "__main__":
    unittest.main()
