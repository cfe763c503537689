# Tests of the editor window and the drag-out render.
target_sources (qelta_tests PRIVATE
    editor/DragRendererTests.cpp
    editor/DragOutTests.cpp
)
