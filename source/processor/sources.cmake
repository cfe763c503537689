target_sources (Qelta PRIVATE
    source/processor/HovenAudioProcessor.cpp
    source/processor/ReverseRenderer.cpp
    source/processor/StateBlob.cpp
    source/processor/OfflineRender.cpp
)
