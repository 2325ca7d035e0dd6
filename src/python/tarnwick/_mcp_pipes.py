"""The pipes of an MCP server's process, served by one thread that never blocks on them.

The thread polls the server's standard output and error, its standard input while something
waits to be written, and a wake-up pipe. Lines are cut from bounded reads; a line longer than the
limit is dropped as it arrives, only its first and last bytes kept, so a server cannot make the
host hold more than one limit's worth of a message. What is to be written waits in a queue, so no
caller ever waits for the server to read. Closing never waits for end-of-file: processes outside
the server's group may hold the pipes for ever. Knows lines, not JSON-RPC.
"""
import codecs
import collections
import os
import select
import threading
import time

READ_SIZE = 64 * 1024
# Bytes kept of each end of a line that is too long: enough to find the id of an answer.
KEPT_ENDS = 256
# What the server wrote on standard error is kept for logs, the last this many characters.
STDERR_KEPT = 64 * 1024
# Bytes of answers to the server's own requests (pongs) that may wait to be written; more are
# dropped, so a server that asks without reading cannot grow the queue.
ANSWERS_QUEUED = 64 * 1024
# How long the server may take to exit once its output ended or its input broke.
END_GRACE = 1.0
# How often an idle thread looks whether the server exited (a grandchild may keep the pipes open).
IDLE_POLL = 0.5

_READABLE = select.POLLIN | select.POLLHUP | select.POLLERR
_WRITABLE = select.POLLOUT | select.POLLHUP | select.POLLERR


class _Outgoing:
    __slots__ = ("data", "droppable", "started")

    def __init__(self, data, droppable):
        self.data, self.droppable, self.started = data, droppable, False


class _TooLong:
    """A line past the limit, as it is dropped: its size, first and last bytes."""

    def __init__(self, start):
        self.head = bytes(start[:KEPT_ENDS])
        self.tail = bytes(start[-KEPT_ENDS:])
        self.size = len(start)

    def add(self, piece):
        self.tail = (self.tail + piece[-KEPT_ENDS:])[-KEPT_ENDS:]
        self.size += len(piece)


class Pipes:
    """on_line(bytes) gets each line (without its line break) of at most max_line bytes;
    on_too_long(head, tail, size) each longer one; on_end(why) once, when no more lines can come.
    All three run on the thread, which serves nothing while they run."""

    def __init__(self, process, max_line, on_line, on_too_long, on_end):
        self.max_line = max_line
        self._process = process
        self._on_line, self._on_too_long, self._on_end = on_line, on_too_long, on_end
        self._lock = threading.Lock()
        self._outgoing = collections.deque()
        self._written = 0  # bytes of the first outgoing entry already written
        self._answers_size = 0
        self._input_wanted = True  # false once closing asked for the input to be closed
        self._serving = True
        self._stopping = False
        self._closed = False
        self._stderr = collections.deque()
        self._stderr_size = 0
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self._line = bytearray()
        self._too_long = None
        self._wake_read, self._wake_write = os.pipe()
        for fd in (self._wake_read, self._wake_write, process.stdin.fileno(), process.stdout.fileno(),
                   process.stderr.fileno()):
            os.set_blocking(fd, False)
        self._thread = threading.Thread(target=self._serve, name="tarnwick-mcp-pipes", daemon=True)
        self._thread.start()

    # MARK: - Callers' side

    def send(self, data, droppable=False):
        """Queues data for the server's input; the entry, or None when it was dropped (input
        closed, or a droppable answer past ANSWERS_QUEUED)."""
        with self._lock:
            if not self._input_wanted or self._process.stdin.closed:
                return None
            if droppable and self._answers_size + len(data) > ANSWERS_QUEUED:
                return None
            entry = _Outgoing(data, droppable)
            self._outgoing.append(entry)
            if droppable:
                self._answers_size += len(data)
            self._wake_locked()
        return entry

    def unsend(self, entry):
        """Takes back an entry not yet started; one partly written must be finished, or the
        server would read half a line."""
        with self._lock:
            if not entry.started:
                try:
                    self._outgoing.remove(entry)
                except ValueError:
                    pass

    def close_input(self):
        """Ends the server's input (what waits to be written is dropped): the polite way to stop."""
        with self._lock:
            self._input_wanted = False
            if self._serving:
                self._wake_locked()
                return
        self._process.stdin.close()

    def stop(self, grace):
        """Ends the thread and closes this side's ends of every pipe."""
        with self._lock:
            self._stopping = True
            if self._serving:
                self._wake_locked()
        self._thread.join(grace)
        with self._lock:
            if self._thread.is_alive() or self._closed:
                return  # still polling them (a fault of ours): closing could hand it reused descriptors
            self._closed = True
            for stream in (self._process.stdin, self._process.stdout, self._process.stderr):
                stream.close()
            os.close(self._wake_read)
            os.close(self._wake_write)

    @property
    def stderr(self):
        with self._lock:
            return "".join(self._stderr)[-STDERR_KEPT:]

    def _wake_locked(self):
        if self._closed:
            return
        try:
            os.write(self._wake_write, b"\0")
        except BlockingIOError:
            pass  # the pipe is full of wake-ups already

    # MARK: - The thread

    def _serve(self):
        try:
            why = self._loop()
        except Exception as error:  # a fault of ours must not leave callers waiting for their timeouts
            why = f"the client stopped reading the server: {type(error).__name__}: {error}"
        with self._lock:
            self._serving = False
            stopping = self._stopping
            if not self._input_wanted:
                self._process.stdin.close()
        if not stopping:
            self._on_end(why)

    def _loop(self):
        """Serves the pipes until stopped or until no line can come; returns why."""
        out, err, inp = self._process.stdout.fileno(), self._process.stderr.fileno(), self._process.stdin.fileno()
        reading = {out, err}
        ended = None  # (since when, why) once the output ended or the input broke
        while True:
            with self._lock:
                if self._stopping:
                    return "stopped"
                if not self._input_wanted and inp is not None:
                    self._drop_outgoing_locked()
                    self._process.stdin.close()
                    inp = None
                writing = inp is not None and bool(self._outgoing)
            poller = select.poll()
            poller.register(self._wake_read, select.POLLIN)
            for fd in reading:
                poller.register(fd, select.POLLIN)
            if writing:
                poller.register(inp, select.POLLOUT)
            events = dict(poller.poll(1000 * (0.05 if ended else IDLE_POLL)))
            if events.get(self._wake_read):
                try:
                    while os.read(self._wake_read, 4096):
                        pass
                except BlockingIOError:
                    pass  # every wake-up taken
            if events.get(err, 0) & _READABLE and self._read_stderr(err) is False:
                reading.discard(err)
            if events.get(out, 0) & _READABLE:
                chunk = _read(out)
                if chunk:
                    self._cut(chunk)
                elif chunk is not None:
                    reading.discard(out)
                    ended = ended or (time.monotonic(), "the server closed its standard output")
            if inp is not None and events.get(inp, 0) & _WRITABLE:
                try:
                    self._write(inp)
                except OSError as error:
                    with self._lock:
                        self._drop_outgoing_locked()
                        self._input_wanted = False
                        self._process.stdin.close()
                    inp = None
                    ended = ended or (time.monotonic(), f"cannot write to the server: {error}")
            busy = any(fd != self._wake_read for fd in events)
            if ended or not busy:
                status = self._process.poll()
                if status is not None and not (out in reading and busy):
                    for _ in range(16):  # its last words, for the reason; a grandchild may go on
                        if err not in reading or not self._read_stderr(err):
                            break
                    tail = self.stderr.strip().splitlines()[-1:] or [""]
                    return f"the server exited (status {status})" + (f": {tail[0][:200]}" if tail[0] else "")
                if ended and time.monotonic() - ended[0] > END_GRACE:
                    return ended[1]

    def _read_stderr(self, fd):
        """Keeps one chunk of standard error: True, or False at its end, None when nothing waits."""
        chunk = _read(fd)
        if not chunk:
            return None if chunk is None else False
        text = self._decoder.decode(chunk)
        with self._lock:
            self._stderr.append(text)
            self._stderr_size += len(text)
            while self._stderr_size - len(self._stderr[0]) >= STDERR_KEPT:
                self._stderr_size -= len(self._stderr.popleft())
        return True

    def _cut(self, chunk):
        start = 0
        while start <= len(chunk):
            end = chunk.find(b"\n", start)
            piece = chunk[start:] if end < 0 else chunk[start:end]
            if self._too_long is not None:
                self._too_long.add(piece)
            else:
                self._line += piece
                if len(self._line) > self.max_line:
                    self._too_long = _TooLong(self._line)
                    self._line = bytearray()
            if end < 0:
                return
            start = end + 1
            if self._too_long is not None:
                too_long, self._too_long = self._too_long, None
                self._on_too_long(too_long.head, too_long.tail, too_long.size)
            elif self._line.strip():
                line = bytes(self._line)
                self._line.clear()
                self._on_line(line)
            else:
                self._line.clear()

    def _write(self, fd):
        with self._lock:
            if not self._outgoing:
                return
            entry = self._outgoing[0]
            entry.started = True
            pending = memoryview(entry.data)[self._written:]
        try:
            written = os.write(fd, pending)
        except BlockingIOError:
            return
        with self._lock:
            self._written += written
            if self._written == len(entry.data):
                self._outgoing.popleft()
                self._written = 0
                if entry.droppable:
                    self._answers_size -= len(entry.data)

    def _drop_outgoing_locked(self):
        self._outgoing.clear()
        self._written = 0
        self._answers_size = 0


def _read(fd):
    """A chunk of what fd holds: b"" at its end, None when a wake-up found nothing after all."""
    try:
        return os.read(fd, READ_SIZE)
    except BlockingIOError:
        return None
