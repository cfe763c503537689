target_sources (qelta_tests PRIVATE
    engine/LevelMeterTests.cpp
    engine/OutputGuardTests.cpp
    engine/SoundEngineTests.cpp
    engine/NoiseTests.cpp
    engine/VoiceFilterTests.cpp
    engine/WavetableBankTests.cpp
    engine/OscillatorTests.cpp
    engine/VoiceTests.cpp
    engine/SpaceStageTests.cpp
    engine/AllocationCounter.cpp
    engine/SculptStageTests.cpp
    engine/PressStageTests.cpp
    engine/RelayStageTests.cpp
    engine/MotionStageTests.cpp
    engine/EchoStageTests.cpp
)
