target_sources (Qelta PRIVATE
    source/engine/LevelMeter.cpp
    source/engine/OutputGuard.cpp
    source/engine/WavetableBank.cpp
    source/engine/Oscillator.cpp
    source/engine/OscillatorSample.cpp
    source/engine/OscillatorRun.cpp
    source/engine/OscillatorLanes.cpp
    source/engine/OscillatorEightSaws.cpp
    source/engine/NoiseSource.cpp
    source/engine/VoiceFilter.cpp
    source/engine/ReleaseCurve.cpp
    source/engine/Voice.cpp
    source/engine/VoiceOscillatorSetup.cpp
    source/engine/VoiceRender.cpp
    source/engine/SoundEngine.cpp
)
