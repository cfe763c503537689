target_sources (Qelta PRIVATE
    source/processor/OfflineRender.cpp
    source/processor/HovenAudioProcessor.cpp
)
