"""Runs the real zelk-desktop program in a private desktop (Xvfb, openbox, a D-Bus session bus,
temporary home folders) against HTTPS servers on loopback, and lets tests drive its page."""
