target_sources (Qelta PRIVATE
    source/processor/HovenAudioProcessor.cpp
)
