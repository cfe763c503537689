target_sources (qelta_tests PRIVATE
    ui/TokensTests.cpp
    ui/TypefacesTests.cpp
    ui/PaintTests.cpp
    ui/ValueTextTests.cpp
    ui/ValueParsingTests.cpp
    ui/DialPainterTests.cpp
    ui/EdgeMeterTests.cpp
    ui/SmallControlsTests.cpp
)
