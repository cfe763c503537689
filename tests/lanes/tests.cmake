# Tests of the lane views.
target_sources (qelta_tests PRIVATE
    lanes/LaneHelpersTests.cpp
    lanes/PassPictureTests.cpp
    lanes/PreviewRendererTests.cpp
    lanes/RouteListTests.cpp
    lanes/LaneBarTests.cpp
)
