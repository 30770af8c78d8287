#!/usr/bin/python3
"""Creates the window-manager atoms that JUCE's X11 code reads without creating them (WM_STATE
above all), on a bare X server with no window manager, such as the benchmarks' Xvfb. Start the
server with -noreset, so the atoms outlive this client:

    Xvfb :88 -noreset -screen 0 1280x1024x24 &
    DISPLAY=:88 /usr/bin/python3 bench/support/intern_wm_atoms.py"""

from Xlib import display

NAMES = ("WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
         "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
         "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS")

screen = display.Display()
for name in NAMES:
    screen.intern_atom(name)
screen.sync()
