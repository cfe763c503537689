# The editor window, its sections, menus and the drag-out render.
