# The editor window, its sections, menus and the drag-out render.
target_sources (Qelta PRIVATE
    source/ui/editor/DragRenderer.cpp
    source/ui/editor/DragOut.cpp
)
