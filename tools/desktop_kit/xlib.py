"""A small X client through libX11 and libXtst (ctypes, no extra Python packages): it can hold
key grabs as another program would, read the lock modifiers, and type keys through XTEST with
no process start in between (for timing)."""

import ctypes
import ctypes.util

SHIFT, LOCK, CONTROL, MOD1, MOD2 = 1, 2, 4, 8, 16
BAD_ACCESS = 10
_GRAB_MODE_ASYNC = 1


class _XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_XErrorEvent))


def _load(name, soname):
    return ctypes.CDLL(ctypes.util.find_library(name) or soname)


class XClient:
    """One connection to `display`; errors of its requests are collected, never fatal."""

    def __init__(self, display):
        self._x = _load("X11", "libX11.so.6")
        self._xtst = _load("Xtst", "libXtst.so.6")
        x = self._x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_int]
        x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self._xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

        self.errors = []
        # Kept on the object: the C side holds only the pointer.
        self._handler = _ERROR_HANDLER(self._on_error)
        x.XSetErrorHandler(self._handler)
        self._display = x.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open the X display {display}")
        self._root = x.XDefaultRootWindow(self._display)

    def _on_error(self, _display, event):
        self.errors.append(event.contents.error_code)
        return 0

    def grab_key(self, keycode, modifiers):
        """A passive grab on the root window; False when another client holds it (BadAccess)."""
        self.errors.clear()
        self._x.XGrabKey(self._display, keycode, modifiers, self._root, 1, _GRAB_MODE_ASYNC, _GRAB_MODE_ASYNC)
        self._x.XSync(self._display, 0)
        if BAD_ACCESS in self.errors:
            return False
        if self.errors:
            raise RuntimeError(f"XGrabKey failed with X error {self.errors}")
        return True

    def ungrab_key(self, keycode, modifiers):
        self._x.XUngrabKey(self._display, keycode, modifiers, self._root)
        self._x.XSync(self._display, 0)

    def modifier_state(self):
        """The modifier mask now (Lock and Mod2 show Caps Lock and Num Lock)."""
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy = (ctypes.c_int() for _ in range(4))
        mask = ctypes.c_uint()
        self._x.XQueryPointer(self._display, self._root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(rx),
                              ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return mask.value

    def fake_key(self, keycode, press):
        """A key press or release through XTEST, sent at once."""
        self._xtst.XTestFakeKeyEvent(self._display, keycode, 1 if press else 0, 0)
        self._x.XFlush(self._display)

    def sync(self):
        self._x.XSync(self._display, 0)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
