# Tests of the editor window and the drag-out render.
