target_sources (qelta_tests PRIVATE
    engine/LevelMeterTests.cpp
    engine/OutputGuardTests.cpp
    engine/WavetableBankTests.cpp
    engine/OscillatorTests.cpp
)