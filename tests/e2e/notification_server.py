"""A desktop notification server of the tests' own: what a desktop runs to
show notifications.

    notification_server.py LOG_FILE

Owns org.freedesktop.Notifications on the session bus and appends one JSON
line per event to LOG_FILE: "ready" once the name is owned, "notify" for each
Notify call (with the id it answered, the replaced id, the application name,
summary, body, actions, the icon's size when one was sent, the progress value
and the expiry), "close" for each CloseNotification call. A test plays the
user through org.velmora.Test.Invoke(id, action, token), which emits the
ActivationToken, ActionInvoked and NotificationClosed signals a desktop emits
for a click, and org.velmora.Test.Close(id, reason), which takes a
notification off the screen as the user's dismissal (reason 2) or its expiry
(reason 1) does. It draws the notifications it holds in a column at the
screen's top right, as a desktop would, so screenshots show them; like most
desktops it reads bodies as markup ("body-markup" among its capabilities)
until org.velmora.Test.SetCapabilities(list) says otherwise.

It stands in for the desktop's file manager too, once asked through
org.velmora.Test.OwnFileManager(): it then owns org.freedesktop.FileManager1,
logs "file-manager-ready", and logs "show-items" (the URIs and the startup
id) for each ShowItems call.
"""

import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Pango", "1.0")
from gi.repository import GdkPixbuf, Gio, GLib, Gtk, Pango  # noqa: E402

SERVER_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.velmora.Test">
    <method name="Invoke">
      <arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="Close">
      <arg type="u" direction="in"/><arg type="u" direction="in"/>
    </method>
    <method name="SetCapabilities"><arg type="as" direction="in"/></method>
    <method name="OwnFileManager"/>
  </interface>
</node>
"""
FILE_MANAGER_XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>
"""
FILE_MANAGER = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"
# The reason code for a notification that the user dismissed.
DISMISSED = 2


class Bubbles:
    """The notifications on screen, newest at the top."""

    def __init__(self):
        self.window = Gtk.Window(type=Gtk.WindowType.POPUP)
        self.column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        self.column.set_border_width(8)
        self.window.add(self.column)
        self.bubbles = {}

    def show(self, notification, app, summary, body, image, progress, body_markup):
        old = self.bubbles.pop(notification, None)
        if old:
            old.destroy()
        row = Gtk.Box(spacing=10)
        row.set_border_width(8)
        if image:
            width, height, stride, alpha, bits, channels, data = image
            pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(data)),
                                                     GdkPixbuf.Colorspace.RGB, alpha, bits,
                                                     width, height, stride)
            row.pack_start(Gtk.Image.new_from_pixbuf(
                pixbuf.scale_simple(48, 48, GdkPixbuf.InterpType.BILINEAR)), False, False, 0)
        texts = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        if body_markup:
            try:
                Pango.parse_markup(body, -1, "\0")
                body_markup = body
            except GLib.Error:
                body_markup = GLib.markup_escape_text(body)
        else:
            body_markup = GLib.markup_escape_text(body)
        for markup in ("<small>{}</small>".format(GLib.markup_escape_text(app)),
                       "<b>{}</b>".format(GLib.markup_escape_text(summary)), body_markup):
            label = Gtk.Label(xalign=0)
            label.set_markup(markup)
            label.set_line_wrap(True)
            label.set_max_width_chars(40)
            texts.pack_start(label, False, False, 0)
        if progress is not None:
            bar = Gtk.ProgressBar()
            bar.set_fraction(progress / 100)
            texts.pack_start(bar, False, False, 0)
        row.pack_start(texts, True, True, 0)
        frame = Gtk.Frame()
        frame.add(row)
        self.column.pack_start(frame, False, False, 0)
        self.column.reorder_child(frame, 0)
        self.bubbles[notification] = frame
        self.place()

    def close(self, notification):
        bubble = self.bubbles.pop(notification, None)
        if bubble:
            bubble.destroy()
        self.place()

    def place(self):
        if not self.bubbles:
            self.window.hide()
            return
        self.window.show_all()
        self.window.resize(1, 1)
        width, _ = self.window.get_size()
        self.window.move(self.window.get_screen().get_root_window().get_width() - max(width, 380) - 10, 10)


class Server:
    def __init__(self, log_path):
        self.log_path = log_path
        self.next_id = 1
        self.bubbles = Bubbles()
        self.capabilities = ["actions", "body", "body-markup", "persistence"]
        self.connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        for info in Gio.DBusNodeInfo.new_for_xml(SERVER_XML).interfaces:
            self.connection.register_object(PATH, info, self.method_call, None, None)
        Gio.bus_own_name_on_connection(self.connection, INTERFACE, Gio.BusNameOwnerFlags.NONE,
                                       self.name_acquired, self.name_lost)

    def log(self, **event):
        with open(self.log_path, "a") as f:
            f.write(json.dumps(event) + "\n")

    def name_acquired(self, connection, name):
        self.log(event="ready")

    def name_lost(self, connection, name):
        self.log(event="name-lost")
        sys.exit(1)

    def emit(self, name, signature, values):
        self.connection.emit_signal(None, PATH, INTERFACE, name, GLib.Variant(signature, values))

    def method_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, expire = parameters.unpack()
            notification = replaces or self.next_id
            if not replaces:
                self.next_id += 1
            image = hints.get("image-data")
            self.log(event="notify", id=notification, replaces=replaces, app=app, icon=icon,
                     summary=summary, body=body,
                     actions=dict(zip(actions[::2], actions[1::2])),
                     image=[image[0], image[1]] if image else None,
                     progress=hints.get("value"), resident=hints.get("resident", False),
                     expire=expire)
            self.bubbles.show(notification, app, summary, body, image, hints.get("value"),
                              "body-markup" in self.capabilities)
            invocation.return_value(GLib.Variant("(u)", (notification,)))
        elif method == "CloseNotification":
            (notification,) = parameters.unpack()
            self.log(event="close", id=notification)
            self.bubbles.close(notification)
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "SetCapabilities":
            (self.capabilities,) = parameters.unpack()
            invocation.return_value(None)
        elif method == "OwnFileManager":
            self.own_file_manager()
            invocation.return_value(None)
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("testes", "velmora", "1", "1.2")))
        elif method == "Invoke":
            notification, action, token = parameters.unpack()
            if token:
                self.emit("ActivationToken", "(us)", (notification, token))
            self.emit("ActionInvoked", "(us)", (notification, action))
            self.emit("NotificationClosed", "(uu)", (notification, DISMISSED))
            self.bubbles.close(notification)
            invocation.return_value(None)
        elif method == "Close":
            notification, reason = parameters.unpack()
            self.emit("NotificationClosed", "(uu)", (notification, reason))
            self.bubbles.close(notification)
            invocation.return_value(None)


    def own_file_manager(self):
        for info in Gio.DBusNodeInfo.new_for_xml(FILE_MANAGER_XML).interfaces:
            self.connection.register_object("/org/freedesktop/FileManager1", info,
                                            self.file_manager_call, None, None)
        Gio.bus_own_name_on_connection(self.connection, FILE_MANAGER, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: self.log(event="file-manager-ready"), None)

    def file_manager_call(self, connection, sender, path, interface, method, parameters,
                          invocation):
        uris, startup_id = parameters.unpack()
        self.log(event={"ShowItems": "show-items", "ShowFolders": "show-folders"}.get(
            method, "show-properties"), uris=uris, startup_id=startup_id)
        invocation.return_value(None)


def main():
    server = Server(sys.argv[1])
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    Gtk.main()
    del server


if __name__ == "__main__":
    main()
