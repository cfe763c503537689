# The lane views: canvas, lane bar, route list, their helpers and the preview renderer.
target_sources (Qelta PRIVATE
    source/ui/lanes/LaneHelpers.cpp
    source/ui/lanes/PassPicture.cpp
    source/ui/lanes/PreviewRenderer.cpp
    source/ui/lanes/RouteList.cpp
    source/ui/lanes/LaneBar.cpp
)
