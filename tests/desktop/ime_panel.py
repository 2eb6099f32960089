# A stand-in for the input method's panel (GNOME Shell's part in IBus): it
# takes the panel's name on IBus's bus and prints every place an input
# context says its cursor is, which is where the panel draws the candidate
# list. Usage: ime_panel.py IBUS_ADDRESS
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PANEL = "org.freedesktop.IBus.Panel"


class Panel(dbus.service.Object):
    @dbus.service.method(PANEL, in_signature="iiii")
    def SetCursorLocation(self, x, y, w, h):
        print("cursor", x, y, w, h, flush=True)

    @dbus.service.method(PANEL, in_signature="iiii")
    def SetCursorLocationRelative(self, x, y, w, h):
        print("relative", x, y, w, h, flush=True)

    @dbus.service.method(PANEL, in_signature="o")
    def FocusIn(self, path):
        pass

    @dbus.service.method(PANEL, in_signature="o")
    def FocusOut(self, path):
        pass


DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName(PANEL, bus)
Panel(bus, "/org/freedesktop/IBus/Panel")
print("ready", flush=True)
GLib.MainLoop().run()
