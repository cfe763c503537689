target_sources (qelta_tests PRIVATE
    ui/TokensTests.cpp
    ui/TypefacesTests.cpp
    ui/PaintTests.cpp
    ui/ValueTextTests.cpp
    ui/ValueParsingTests.cpp
    ui/DialPainterTests.cpp
    ui/DialSliderTests.cpp
    ui/HovenLookAndFeelTests.cpp
    ui/ReadoutPillTests.cpp
    ui/KnobTests.cpp
    ui/EdgeMeterTests.cpp
    ui/SmallControlsTests.cpp
    ui/FxBarTests.cpp
    ui/PresetBarTests.cpp
    ui/LengthSliderTests.cpp
    ui/FxCellsTests.cpp
)
