"""Another program on the test desktop: a plain GTK window titled by the first argument that
takes the focus when shown, and, given file paths after it, offers those files as a drag source
(text/uri-list, as file managers do) over its whole window. Prints "ready" once shown."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    title, files = sys.argv[1], sys.argv[2:]
    window = Gtk.Window(title=title)
    window.set_default_size(300, 200)
    window.move(900, 700)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label=title))
    window.add(box)
    if files:
        uris = [GLib.filename_to_uri(f, None) for f in files]
        targets = Gtk.TargetList.new([])
        targets.add_uri_targets(0)
        box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, None, Gdk.DragAction.COPY)
        box.drag_source_set_target_list(targets)
        box.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris(uris))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def ready():
        print("ready", flush=True)
        return False

    GLib.timeout_add(300, ready)
    Gtk.main()


if __name__ == "__main__":
    main()
