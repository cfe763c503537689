# The editor window, its sections, menus and the drag-out render.
target_sources (Qelta PRIVATE
    source/ui/editor/DragRenderer.cpp
    source/ui/editor/DragOut.cpp
)
target_sources (Qelta PRIVATE
    source/ui/editor/EditorConstruction.cpp
    source/ui/editor/EditorSections.cpp
    source/ui/editor/EditorLayout.cpp
    source/ui/editor/EditorTimer.cpp
    source/ui/editor/EditorMenus.cpp
    source/ui/editor/EditorPainting.cpp
)
