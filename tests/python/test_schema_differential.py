# Random schemas and values against python-jsonschema (Draft 2020-12), which Debian installs for its
# own interpreter: schema_differential.py runs there, on the module and the C library under test. No
# value the schema refuses reaches a tool, no valid value reaches it changed, no valid value is
# refused, and the C toolbox says of each call what the Python Toolbox says.
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD_DIR

DEBIAN_PYTHON = "/usr/bin/python3"
SCRIPT = Path(__file__).with_name("schema_differential.py")


def has_jsonschema():
    if not os.access(DEBIAN_PYTHON, os.X_OK):
        return False
    return subprocess.run([DEBIAN_PYTHON, "-c", "import jsonschema"], capture_output=True, timeout=60).returncode == 0


# One interpreter runs the reference: the outcome does not depend on the one running pytest.
@pytest.mark.skipif(sys.version_info[:2] != (3, 11), reason="run once, under 3.11")
@pytest.mark.skipif(not has_jsonschema(), reason="python3-jsonschema is not installed")
@pytest.mark.parametrize("seed", [1, 2])
def test_checks_agree_with_the_reference(seed):
    env = {**os.environ, "PYTHONPATH": str(BUILD_DIR / "python"), "TARNWICK_BUILD_DIR": str(BUILD_DIR)}
    run = subprocess.run([DEBIAN_PYTHON, str(SCRIPT), str(seed), "20000"], capture_output=True, text=True,
                         env=env, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    report = json.loads(run.stdout)
    counts = report["counts"]
    assert counts["calls"] >= 20000 and counts["valid"] > 5000 and counts["refused_invalid"] > 5000
    assert (counts["invalid_reached"], counts["valid_changed"], counts["valid_refused"], counts["faces_differ"]) == \
        (0, 0, 0, 0), report["faults"]
