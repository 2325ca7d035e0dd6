# The README's Python quickstart runs and prints what the README promises.
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def test_quickstart():
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "quickstart.py")],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        "[FUNCTIONS]\n[get_weather]\nDESC[Current temperature of a city, in degrees Celsius.]\n"
        "IN[city:str*]\nOUT[result:float*]\n\n\n"
        "[RESULT]\n[result:float]\n21.5\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n"
    )


def _readme_example(marker="tool-calling-example"):
    """The code block after the marker in README.md, and the output block after it."""
    text = (ROOT / "README.md").read_text()
    after = text.split("<!-- " + marker, 1)[1]
    code = after.split("```python\n", 1)[1].split("\n```\n", 1)[0]
    shown = after.split("prints\n\n```\n", 1)[1].split("```\n", 1)[0]
    return code, shown


@pytest.mark.parametrize("marker", ["tool-calling-example", "json-schema-example"])
def test_readme_examples_print_what_they_show(marker):
    code, shown = _readme_example(marker)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == shown


def test_agent_loop():
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "agent_loop.py")],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == (ROOT / "examples" / "agent_loop_output.txt").read_text()


def test_stream_reply():
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "stream_reply.py")],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "now: get_weather {'city': 'Oslo'}\nat the end: get_time {'zone': 'CET'}\n"
