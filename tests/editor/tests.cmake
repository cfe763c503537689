# Tests of the editor window and the drag-out render.
target_sources (qelta_tests PRIVATE
    editor/EditorWindowTests.cpp
    editor/EditorLayoutTests.cpp
    editor/EditorSectionsTests.cpp
    editor/EditorTimerTests.cpp
    editor/EditorHugeLaneTests.cpp
    editor/EditorMenusTests.cpp
    editor/EditorPopupTests.cpp
    editor/EditorKitTests.cpp
    editor/DragRendererTests.cpp
    editor/DragOutTests.cpp
    editor/XTestInput.cpp
)

# Pointer and keys made by the X server itself, for the window tests that need real X input.
target_link_libraries (qelta_tests PRIVATE Xtst X11)
