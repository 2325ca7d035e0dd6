# How CallStream's time grows with the reply it reads: one long line fed in 4-character pieces,
# and N calls after a Data block of N rows fed in 64-character pieces, each at two sizes, with
# calls() of the same reply beside the second. Linear work shows as a ratio near the size ratio.
#
#     PYTHONPATH=build/python python3 bench/stream_pieces.py
import time

import tarnwick


@tarnwick.tool
def note(text: str) -> str:
    return text


@tarnwick.tool
def get(n: int) -> int:
    return n


BOX = tarnwick.Toolbox(note, get)


def streamed(reply, size):
    stream, calls = BOX.stream(), []
    for at in range(0, len(reply), size):
        calls += stream.feed(reply[at:at + size])
    return calls + stream.close()


def seconds(work):
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def long_line(n):
    return f"[CALL]\n[note]\ntext:{'x' * n}\n"


def calls_after_rows(n):
    rows = "".join(f"{i}|v{i}\n" for i in range(n))
    return "[SCHEMA:Row]\nID:int|v:str\n[DATA]\n" + rows + "\n" + "".join(f"[CALL]\n[get]\nn:{i}\n" for i in range(n))


small, large = seconds(lambda: streamed(long_line(100_000), 4)), seconds(lambda: streamed(long_line(400_000), 4))
print(f"one line of 100 000 / 400 000 characters in 4-character pieces: {small:.3f} s / {large:.3f} s "
      f"(x{large / small:.1f} for x4)")
small, large = seconds(lambda: streamed(calls_after_rows(1000), 64)), seconds(lambda: streamed(calls_after_rows(4000), 64))
whole = seconds(lambda: BOX.calls(calls_after_rows(4000)))
print(f"1 000 / 4 000 calls after as many rows in 64-character pieces: {small:.3f} s / {large:.3f} s "
      f"(x{large / small:.1f} for x4); calls() of the larger reply {whole:.3f} s")
