# Tests of the lane views.
target_sources (qelta_tests PRIVATE
    lanes/LaneHelpersTests.cpp
    lanes/PassPictureTests.cpp
    lanes/PreviewRendererTests.cpp
    lanes/RouteListTests.cpp
    lanes/LaneBarTests.cpp
)
target_sources (qelta_tests PRIVATE
    lanes/PassViewTests.cpp
    lanes/PassViewEditingTests.cpp
    lanes/PassViewMenusTests.cpp
    lanes/PassViewPaintingTests.cpp
    lanes/HugeLaneTests.cpp
)
