"""A StatusNotifierWatcher of the tests' own: the part of a desktop panel that
tray icons register with.

    tray_watcher.py LOG_FILE [--no-host]

Owns org.kde.StatusNotifierWatcher on the session bus and appends one JSON line
per event to LOG_FILE: "ready" (with the watcher's unique name) once the name is
owned, "registered" for each RegisterStatusNotifierItem call (with the service
and the caller), "host-asked" when a caller reads whether a host draws
the items, "gone" when a registered item's name leaves the bus. With
--no-host it reports that no host draws the items, as a watcher without a
panel does.
"""

import json
import signal
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""
PATH = "/StatusNotifierWatcher"
INTERFACE = "org.kde.StatusNotifierWatcher"


class Watcher:
    def __init__(self, log_path, host):
        self.log_path = log_path
        self.host = host
        self.items = {}
        self.connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.connection.register_object(PATH, info, self.method_call, self.get_property, None)
        Gio.bus_own_name_on_connection(self.connection, INTERFACE, Gio.BusNameOwnerFlags.NONE,
                                       self.name_acquired, self.name_lost)

    def log(self, **event):
        with open(self.log_path, "a") as f:
            f.write(json.dumps(event) + "\n")

    def name_acquired(self, connection, name):
        self.log(event="ready", owner=connection.get_unique_name())

    def name_lost(self, connection, name):
        self.log(event="name-lost")
        sys.exit(1)

    def method_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            self.log(event="registered", service=service, sender=sender)
            if service not in self.items:
                self.items[service] = Gio.bus_watch_name_on_connection(
                    connection, service, Gio.BusNameWatcherFlags.NONE, None, self.item_gone)
            connection.emit_signal(None, PATH, INTERFACE, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def item_gone(self, connection, service):
        watch = self.items.pop(service, None)
        if watch is not None:
            Gio.bus_unwatch_name(watch)
            self.log(event="gone", service=service)

    def get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(self.items))
        if name == "IsStatusNotifierHostRegistered":
            self.log(event="host-asked", sender=sender)
            return GLib.Variant("b", self.host)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main():
    watcher = Watcher(sys.argv[1], host="--no-host" not in sys.argv[2:])
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    del watcher


if __name__ == "__main__":
    main()
