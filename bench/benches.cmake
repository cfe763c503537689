target_sources (bench PRIVATE
    EngineBench.cpp
    LaneBench.cpp
    NoiseFilterBench.cpp
    OscillatorBench.cpp
    ProcessorBench.cpp
    SpaceBench.cpp
    PressRelayBench.cpp
    MotionEchoBench.cpp
    HeatGritBench.cpp
    SculptSweepBench.cpp
    LaneViewBench.cpp
    PassViewBench.cpp
    EditorBench.cpp
)
