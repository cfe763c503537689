target_sources (bench PRIVATE
    LaneBench.cpp
)
