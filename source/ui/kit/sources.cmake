target_sources (Qelta PRIVATE
    source/ui/kit/Tokens.cpp
    source/ui/kit/Typefaces.cpp
    source/ui/kit/Paint.cpp
    source/ui/kit/ValueText.cpp
    source/ui/kit/ValueParsing.cpp
    source/ui/kit/DialPainter.cpp
    source/ui/kit/DialSlider.cpp
    source/ui/kit/HovenLookAndFeel.cpp
    source/ui/kit/ReadoutPill.cpp
    source/ui/kit/Knob.cpp
    source/ui/kit/EdgeMeter.cpp
    source/ui/kit/SmallControls.cpp
    source/ui/kit/FxBar.cpp
    source/ui/kit/PresetBar.cpp
    source/ui/kit/LengthSlider.cpp
    source/ui/kit/FxCells.cpp
)
