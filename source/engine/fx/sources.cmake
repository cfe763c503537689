target_sources (Qelta PRIVATE
    source/engine/fx/FxParams.cpp
    source/engine/fx/FxRack.cpp
    source/engine/fx/HeatStage.cpp
    source/engine/fx/GritStage.cpp
    source/engine/fx/SpaceStage.cpp
    source/engine/fx/SculptStage.cpp
    source/engine/fx/SweepStage.cpp
    source/engine/fx/PressStage.cpp
    source/engine/fx/RelayStage.cpp
    source/engine/fx/MotionStage.cpp
    source/engine/fx/EchoStage.cpp
)
