#!/usr/bin/env python3
"""A small window in the screen's top left corner that lets a file be dragged
from it, as a file manager does: drag_source.py FILE READY_FILE.

It offers the file as text/uri-list; the ready file appears once the window
is on the screen."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

path, ready = sys.argv[1], sys.argv[2]
uri = GLib.filename_to_uri(path, None)

window = Gtk.Window(title="origem do arraste")
window.move(0, 0)
window.set_default_size(200, 100)
box = Gtk.EventBox()
box.add(Gtk.Label(label="arraste daqui"))
window.add(box)
box.drag_source_set(
    gi.repository.Gdk.ModifierType.BUTTON1_MASK, [], gi.repository.Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris([uri]))


def mapped(*_):
    with open(ready, "w") as f:
        f.write("ready")


window.connect("map-event", mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
