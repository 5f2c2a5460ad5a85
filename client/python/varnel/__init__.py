"""Trace to the Varnel/2 trace server from Python.

A thin layer over the client library libkvl_vrn (vrn.h), loaded with ctypes:
the twelve client functions under Pythonic names, and ``Process``, a context
manager that connects on entry and ends the connection on exit::

    import varnel

    with varnel.Process("worker", trace_file="/tmp/worker.trc") as p:
        p.trace("step %d done", 3)
        p.write("a text sent as it is")

``Handler`` sends the records of the ``logging`` module as trace lines of the
thread that logs them::

    import logging, varnel

    logging.getLogger().addHandler(varnel.Handler())
    logging.warning("disk %d%% full", 93)   # "WARNING disk 93% full"

The rules are the library's: one connection per process, shared by its
threads; nothing is ever answered, so True means "queued for the server";
only ``init_process`` (and so ``Process`` and the first record of a
``Handler``) starts a server when none runs, and it waits up to 12 seconds
for it, less when the server it started ends at once. Texts are str (sent as
UTF-8), bytes, or None (an empty text). A message keeps what it was given as
``vrnctl trace`` does: a NUL is sent as the two characters \\0 and a byte that
is not part of valid UTF-8 (a str from ``os.fsdecode``, or bytes) as \\xHH,
where the library would cut the text or the server would show garbage; a
backslash is sent as it is. Switches take True or False (sent as "TRUE" and
"FALSE") or a str, which is passed on unchanged.

The library is found through $VARNEL_LIBRARY when set, else beside the
installed module, else by the dynamic loader (LD_LIBRARY_PATH, the system's
library folders).
"""

import ctypes
import logging
import os
import re
import threading

try:
    from . import _paths
except ImportError:  # the module copied on its own
    _paths = None

__all__ = [
    "VarnelError", "Process", "Handler", "init_process", "register_process", "write_trace",
    "write_string", "open_trace", "close_trace", "trace_on_off", "append_on_off",
    "dump_on_off", "dump_close", "deregister", "stop_process", "escape_text", "MAX_TEXT",
    "MAX_TRACE", "STOP_OK", "STOP_NO_SEMAPHORE", "STOP_NOT_CONNECTED",
]

__version__ = _paths.VERSION if _paths else "unknown"

MAX_TEXT = 2051   # longest text one request carries; longer texts are cut
MAX_TRACE = 2048  # longest message of write_trace
# The server cuts a formatted trace line (name, ids, time and message) at
# 2047 bytes, so the end of a message near MAX_TEXT may not reach the files.
MAX_LINE = 2047

# Results of stop_process, as vrn.h names them.
STOP_OK = 0             # sent; the ready semaphore handle was closed
STOP_NO_SEMAPHORE = 1   # sent; the process connected without init_process
STOP_NOT_CONNECTED = 2  # not connected: nothing was sent


class VarnelError(Exception):
    """The trace server could not be reached, or the library not loaded."""


def _candidates():
    explicit = os.environ.get("VARNEL_LIBRARY")
    if explicit:
        return [explicit]
    found = []
    if _paths:
        here = os.path.dirname(os.path.abspath(__file__))
        found.append(os.path.normpath(os.path.join(here, _paths.LIBRARY_FROM_MODULE)))
        found.append(_paths.SONAME)
    else:
        found.append("libkvl_vrn.so.1")
    return found


def _load():
    errors = []
    for name in _candidates():
        try:
            return ctypes.CDLL(name)
        except OSError as e:
            errors.append(str(e))
    raise VarnelError("the client library libkvl_vrn cannot be loaded (" + "; ".join(errors) +
                      "): set VARNEL_LIBRARY to its path, or LD_LIBRARY_PATH to its folder")


_lib = _load()


def _declare(name, restype, *argtypes):
    f = getattr(_lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


_c_bool = ctypes.c_int
_VrnInitProcess = _declare("VrnInitProcess", _c_bool, ctypes.c_char_p, ctypes.c_char)
_VrnRegisterProcess = _declare("VrnRegisterProcess", _c_bool, ctypes.c_char_p)
_VrnWriteTrace = _lib.VrnWriteTrace  # variadic: always called as ("%s", text)
_VrnWriteTrace.restype = None
_VrnWriteString = _declare("VrnWriteString", _c_bool, ctypes.c_char_p)
_VrnOpenTrace = _declare("VrnOpenTrace", _c_bool, ctypes.c_char_p, _c_bool)
_VrnCloseTrace = _declare("VrnCloseTrace", _c_bool)
_VrnTraceOnOff = _declare("VrnTraceOnOff", _c_bool, ctypes.c_char_p)
_VrnAppendOnOff = _declare("VrnAppendOnOff", _c_bool, ctypes.c_char_p)
_VrnDumpOnOff = _declare("VrnDumpOnOff", _c_bool, ctypes.c_char_p)
_VrnDumpClose = _declare("VrnDumpClose", _c_bool)
_VrnDeRegister = _declare("VrnDeRegister", ctypes.c_ushort)
_VrnStopProcess = _declare("VrnStopProcess", ctypes.c_int)

# What this module did on the connection, so that the Handler registers a
# thread once and connects only when nothing else did: whether init_process
# succeeded since the last stop_process, and the native ids of the threads
# registered through this module since.
_state_lock = threading.Lock()
_connect_lock = threading.Lock()  # held by a Handler while it connects or registers
_initialised = False
_registered = set()


def _text(value):
    if value is None:
        return b""
    if isinstance(value, bytes):
        return value
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
        if isinstance(value, bytes):
            return value
    return str(value).encode("utf-8", "surrogateescape")


def escape_text(value):
    """Returns the bytes that a message `value` (str, bytes or None) is sent
    as: UTF-8, with a NUL written as the two characters \\0 and each byte that
    is not part of valid UTF-8 as \\xHH (upper-case hex), as `vrnctl trace`
    writes them; every other character, a backslash included, as it is."""
    raw = _text(value)
    out = bytearray()
    i = 0
    n = len(raw)
    while i < n:
        if raw[i] == 0:
            out += b"\\0"
            i += 1
            continue
        length = _utf8_length(raw, i)
        if length == 0:
            out += b"\\x%02X" % raw[i]
            i += 1
        else:
            out += raw[i:i + length]
            i += length
    return bytes(out)


def _utf8_length(raw, i):
    """The length of the valid UTF-8 character at raw[i], 0 when none starts there."""
    c = raw[i]
    if c < 0x80:
        return 1
    if 0xC2 <= c <= 0xDF:
        length = 2
    elif 0xE0 <= c <= 0xEF:
        length = 3
    elif 0xF0 <= c <= 0xF4:
        length = 4
    else:
        return 0
    try:
        raw[i:i + length].decode("utf-8", "strict")
    except UnicodeDecodeError:
        return 0
    return length if i + length <= len(raw) else 0


def _switch(on):
    if isinstance(on, bool):
        return b"TRUE" if on else b"FALSE"
    return _text(on)


def _runtime_dir():
    explicit = os.environ.get("VRN_RUNTIME_DIR")
    if explicit:
        return explicit
    xdg = os.environ.get("XDG_RUNTIME_DIR")
    if xdg:
        return os.path.join(xdg, "vrn")
    return "/tmp/vrn-%d" % os.getuid()


def _start_failure_cause():
    """The cause a server started by this process wrote into its start log
    ("VRN_SERV is not set; ..."), or None."""
    try:
        with open(os.path.join(_runtime_dir(), "vrnserv.log"), encoding="utf-8",
                  errors="replace") as log:
            lines = log.read().splitlines()
    except OSError:
        return None
    if not lines or " started by process %d:" % os.getpid() not in lines[0]:
        return None
    cause = None
    for line in lines[1:]:
        # The server's line for a failed start ends with its exit code.
        if line.startswith("vrnserv: ") and (
                re.search(r" \(exit code \d+\)$", line) or
                line.startswith("vrnserv: the window toolkit failed")):
            cause = line[len("vrnserv: "):]
        elif line.startswith("vrnserv could not be started"):
            cause = line
    return cause


def _unreachable():
    cause = _start_failure_cause()
    if cause:
        return VarnelError("the trace server did not start: " + cause)
    return VarnelError("no trace server could be reached (it did not start, or did not "
                       "answer within 12 seconds); `vrnctl status` tells why")


def init_process(name, language="E"):
    """Connects to the trace server and registers the calling thread, and with
    it the process, as `name`. When no server runs, starts one (vrnserv, with
    the letter `language`) and waits until it reads requests: up to 12
    seconds, or until the started server has ended without coming up. True
    when the registration was queued; False, after the library's tones, when
    no server could be reached (`vrnctl status` then says why)."""
    global _initialised
    letter = _text(language)[:1] or b"E"
    ok = bool(_VrnInitProcess(_text(name), letter))
    if ok:
        with _state_lock:
            _initialised = True
            _registered.add(threading.get_native_id())
    return ok


def register_process(name):
    """Registers the calling thread as `name`: its lines then carry that name
    and may go to a trace file of their own. Connects to a running server
    when not connected, never starts one. True when queued."""
    ok = bool(_VrnRegisterProcess(_text(name)))
    if ok:
        with _state_lock:
            _registered.add(threading.get_native_id())
    return ok


def write_trace(message, *args):
    """Sends a trace message of the calling thread: `message % args` when
    args are given, else `message` as it is, escaped as escape_text says; at
    most MAX_TRACE bytes of it are sent, and the server keeps at most MAX_LINE
    bytes of the whole formatted line. Connects to a running server when not
    connected. Returns nothing, like the library's VrnWriteTrace."""
    text = message % args if args else message
    _VrnWriteTrace(b"%s", escape_text(text))


def write_string(text):
    """Sends `text`, escaped as escape_text says, as a trace message of the
    calling thread; at most MAX_TEXT bytes are sent and the server keeps at
    most MAX_LINE bytes of the formatted line. Connects to a running server
    when not connected. True when queued, False when the server did not take
    it (none runs, or it is stopped or overloaded)."""
    return bool(_VrnWriteString(escape_text(text)))


def open_trace(file_name, append=False):
    """Opens a trace file for the calling thread's lines on the server,
    appended to or rewritten, and switches its tracing on. A relative name is
    relative to the server's home directory. True when queued; False when not
    connected."""
    return bool(_VrnOpenTrace(_text(file_name), 1 if append else 0))


def close_trace():
    """Closes the calling thread's trace file (the footer is written). True
    when queued; False when not connected."""
    return bool(_VrnCloseTrace())


def trace_on_off(on):
    """Switches the writing of the calling thread's lines into its trace file
    on or off; the file stays open. True when queued."""
    return bool(_VrnTraceOnOff(_switch(on)))


def append_on_off(on):
    """Sets whether the calling thread's next trace file is appended to
    instead of rewritten. True when queued."""
    return bool(_VrnAppendOnOff(_switch(on)))


def dump_on_off(on):
    """Switches the server's global trace file on (opening it when closed) or
    off. True when queued."""
    return bool(_VrnDumpOnOff(_switch(on)))


def dump_close():
    """Switches the server's global trace file off and closes it (the footer
    is written). True when queued."""
    return bool(_VrnDumpClose())


def deregister():
    """Removes the calling thread's registration; returns the process's
    registration counter afterwards (unsigned 16-bit, as the library counts)."""
    with _state_lock:
        _registered.discard(threading.get_native_id())
    return int(_VrnDeRegister())


def stop_process():
    """Ends the connection; the server forgets the process and its threads.
    Returns STOP_OK, STOP_NO_SEMAPHORE (connected without init_process) or
    STOP_NOT_CONNECTED (nothing was sent)."""
    global _initialised
    with _state_lock:
        _initialised = False
        _registered.clear()
    return int(_VrnStopProcess())


class Process:
    """``with Process(name) as p:`` connects and registers on entry (raising
    VarnelError, with the cause a failed start left in its log, when no server
    can be reached), opens `trace_file` when given, and on exit closes that
    file and ends the connection."""

    def __init__(self, name, language="E", trace_file=None, append=False):
        """Keeps the arguments for __enter__: the registered `name`, the
        server's `language` letter, the `trace_file` to open (None: none) and
        whether it is appended to."""
        self.name = name
        self.language = language
        self.trace_file = trace_file
        self.append = append

    def __enter__(self):
        """Connects as init_process does and opens the trace file; raises
        VarnelError when no server could be reached."""
        if not init_process(self.name, self.language):
            raise _unreachable()
        if self.trace_file is not None:
            open_trace(self.trace_file, self.append)
        return self

    def __exit__(self, *exc):
        """Closes the trace file when one was opened and ends the connection;
        an exception passes on."""
        if self.trace_file is not None:
            close_trace()
        stop_process()
        return False

    @staticmethod
    def trace(message, *args):
        """Sends a trace message of the calling thread, as write_trace does."""
        write_trace(message, *args)

    @staticmethod
    def write(text):
        """Sends `text` as a trace message of the calling thread, as
        write_string does; True when queued."""
        return write_string(text)


class Handler(logging.Handler):
    """A logging handler that sends each record as a trace line of the thread
    that logs it, with the level name in the text ("WARNING disk full"; the
    handler's formatter, when one is set, makes the whole text). A record of
    several lines (a traceback) goes as one trace line per line.

    The first record of a process connects as init_process does, starting a
    server when none runs, and registers its thread; a thread that logs for
    the first time registers under its name (threading.current_thread().name),
    unless it was registered through this module already. A text longer than
    the server keeps (MAX_LINE bytes of the formatted line) is cut there.

    emit never raises: a server that cannot be reached, or a line that it did
    not take, goes to handleError (which prints the error to standard error
    while logging.raiseExceptions is true). close ends the connection when the
    handler made it."""

    def __init__(self, level=logging.NOTSET, language="E"):
        """A handler for records of `level` and above; a server it starts gets
        the letter `language`."""
        super().__init__(level)
        self.language = language
        self._connected_here = False

    def _ensure_registered(self):
        me = threading.get_native_id()
        with _state_lock:
            if _initialised and me in _registered:
                return
        name = threading.current_thread().name
        # One thread connects; the others wait for it and then register.
        with _connect_lock:
            with _state_lock:
                first = not _initialised
                known = me in _registered
            if first:
                if not init_process(name, self.language):
                    raise _unreachable()
                self._connected_here = True
            elif not known and not register_process(name):
                raise VarnelError("the thread %r could not be registered" % name)

    def format(self, record):
        """The record's text: the formatter's when one is set, else the level
        name and the message."""
        if self.formatter is not None:
            return super().format(record)
        text = "%s %s" % (record.levelname, record.getMessage())
        if record.exc_info and not record.exc_text:
            record.exc_text = logging.Formatter().formatException(record.exc_info)
        if record.exc_text:
            text += "\n" + record.exc_text
        if record.stack_info:
            text += "\n" + record.stack_info
        return text

    def emit(self, record):
        """Sends the record, registering the thread first when needed; never
        raises."""
        try:
            self._ensure_registered()
            for line in self.format(record).split("\n"):
                if not write_string(line):
                    raise VarnelError("the trace server did not take the line")
        except Exception:  # noqa: BLE001 -- logging's contract: errors go to handleError
            self.handleError(record)

    def close(self):
        """Ends the connection when this handler made it, then closes the
        handler."""
        try:
            if self._connected_here:
                self._connected_here = False
                stop_process()
        finally:
            super().close()
