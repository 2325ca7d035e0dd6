# The README's Python quickstart runs and prints what the README promises.
import subprocess
import sys
from pathlib import Path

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


def test_stream_reply():
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "stream_reply.py")],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "now: get_weather {'city': 'Oslo'}\nat the end: get_time {'zone': 'CET'}\n"
