"""Runs the real zelk-desktop program in a private desktop (Xvfb, openbox, a D-Bus session bus,
temporary home folders) against HTTPS servers on loopback, and lets tests drive its page."""

import os as _os
import sys as _sys

# The loopback desktop pieces shared with the demo and the benchmarks.
_TOOLS = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "..", "..", "..", "tools")
if _os.path.abspath(_TOOLS) not in _sys.path:
    _sys.path.insert(0, _os.path.abspath(_TOOLS))
