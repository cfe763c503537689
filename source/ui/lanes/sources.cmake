# The lane views: canvas, lane bar, route list, their helpers and the preview renderer.
target_sources (Qelta PRIVATE
    source/ui/lanes/LaneHelpers.cpp
    source/ui/lanes/DenseCurves.cpp
    source/ui/lanes/PassPicture.cpp
    source/ui/lanes/PreviewRenderer.cpp
    source/ui/lanes/RouteList.cpp
    source/ui/lanes/LaneBar.cpp
)
target_sources (Qelta PRIVATE
    source/ui/lanes/PassView.cpp
    source/ui/lanes/PassViewEditing.cpp
    source/ui/lanes/PassViewMenus.cpp
    source/ui/lanes/PassViewPainting.cpp
    source/ui/lanes/PassViewCurves.cpp
    source/ui/lanes/PassViewTexts.cpp
)
