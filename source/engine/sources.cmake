target_sources (Qelta PRIVATE
    source/engine/LevelMeter.cpp
    source/engine/OutputGuard.cpp
    source/engine/WavetableBank.cpp
    source/engine/Oscillator.cpp
)