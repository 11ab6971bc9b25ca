"""Pieces of a private loopback desktop shared by the desktop tests, the demo and the
benchmarks: a local certificate authority, and the session bus set-up with the D-Bus interfaces
of the desktop services they stand in for."""
