"""Trace to the Varnel/2 trace server from Python.

A thin layer over the client library libkvl_vrn (vrn.h), loaded with ctypes:
the twelve client functions under Pythonic names, and ``Process``, a context
manager that connects on entry and ends the connection on exit::

    import varnel

    with varnel.Process("worker", trace_file="/tmp/worker.trc") as p:
        p.trace("step %d done", 3)
        p.write("a text sent as it is")

The rules are the library's: one connection per process, shared by its
threads; nothing is ever answered, so True means "queued for the server";
only ``init_process`` (and so ``Process``) starts a server when none runs,
and it waits up to 12 seconds for it. Texts are str (sent as UTF-8), bytes,
or None (an empty text). Switches take True or False (sent as "TRUE" and
"FALSE") or a str, which is passed on unchanged.

The library is found through $VARNEL_LIBRARY when set, else beside the
installed module, else by the dynamic loader (LD_LIBRARY_PATH, the system's
library folders).
"""

import ctypes
import os

try:
    from . import _paths
except ImportError:  # the module copied on its own
    _paths = None

__all__ = [
    "VarnelError", "Process", "init_process", "register_process", "write_trace",
    "write_string", "open_trace", "close_trace", "trace_on_off", "append_on_off",
    "dump_on_off", "dump_close", "deregister", "stop_process", "MAX_TEXT", "MAX_TRACE",
    "STOP_OK", "STOP_NO_SEMAPHORE", "STOP_NOT_CONNECTED",
]

__version__ = _paths.VERSION if _paths else "unknown"

MAX_TEXT = 2051   # longest text one request carries; longer texts are cut
MAX_TRACE = 2048  # longest message of write_trace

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


def _text(value):
    if value is None:
        return b""
    if isinstance(value, bytes):
        return value
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
        if isinstance(value, bytes):
            return value
    return str(value).encode("utf-8")


def _switch(on):
    if isinstance(on, bool):
        return b"TRUE" if on else b"FALSE"
    return _text(on)


def init_process(name, language="E"):
    """Connects (starting the server when none runs) and registers the calling
    thread, and with it the process, as `name`. False, after the library's
    tones, when no server could be reached within 12 seconds."""
    letter = _text(language)[:1] or b"E"
    return bool(_VrnInitProcess(_text(name), letter))


def register_process(name):
    """Registers the calling thread as `name` (connects to a running server,
    never starts one)."""
    return bool(_VrnRegisterProcess(_text(name)))


def write_trace(message, *args):
    """Sends a trace message of the calling thread: `message % args` when
    args are given, else `message` as it is; at most MAX_TRACE characters.
    Returns nothing, like the library's VrnWriteTrace."""
    text = message % args if args else message
    _VrnWriteTrace(b"%s", _text(text))


def write_string(text):
    """Sends `text` unchanged (at most MAX_TEXT bytes) as a trace message of
    the calling thread; True when queued."""
    return bool(_VrnWriteString(_text(text)))


def open_trace(file_name, append=False):
    """Opens the caller's trace file on the server, appended to or rewritten.
    A relative name is relative to the server's home directory."""
    return bool(_VrnOpenTrace(_text(file_name), 1 if append else 0))


def close_trace():
    """Closes the caller's trace file."""
    return bool(_VrnCloseTrace())


def trace_on_off(on):
    """Switches the caller's tracing into its file on or off."""
    return bool(_VrnTraceOnOff(_switch(on)))


def append_on_off(on):
    """Sets whether the caller's next trace file is appended to."""
    return bool(_VrnAppendOnOff(_switch(on)))


def dump_on_off(on):
    """Switches the server's global trace file on or off."""
    return bool(_VrnDumpOnOff(_switch(on)))


def dump_close():
    """Closes the server's global trace file."""
    return bool(_VrnDumpClose())


def deregister():
    """Removes the calling thread's registration; returns the process's
    registration counter afterwards (unsigned 16-bit, as the library counts)."""
    return int(_VrnDeRegister())


def stop_process():
    """Ends the connection; the server forgets the process and its threads.
    Returns STOP_OK, STOP_NO_SEMAPHORE (connected without init_process) or
    STOP_NOT_CONNECTED (nothing was sent)."""
    return int(_VrnStopProcess())


class Process:
    """``with Process(name) as p:`` connects and registers on entry (raising
    VarnelError when no server can be reached), opens `trace_file` when given,
    and on exit closes that file and ends the connection."""

    def __init__(self, name, language="E", trace_file=None, append=False):
        self.name = name
        self.language = language
        self.trace_file = trace_file
        self.append = append

    def __enter__(self):
        if not init_process(self.name, self.language):
            raise VarnelError("no trace server could be reached (it did not start, or did not "
                              "answer within 12 seconds); `vrnctl status` tells why")
        if self.trace_file is not None:
            open_trace(self.trace_file, self.append)
        return self

    def __exit__(self, *exc):
        if self.trace_file is not None:
            close_trace()
        stop_process()
        return False

    @staticmethod
    def trace(message, *args):
        """write_trace."""
        write_trace(message, *args)

    @staticmethod
    def write(text):
        """write_string."""
        return write_string(text)
