# The lane views: canvas, lane bar, route list, their helpers and the preview renderer.
