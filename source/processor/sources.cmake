target_sources (Qelta PRIVATE
    source/processor/HovenAudioProcessor.cpp
    source/processor/ReverseRenderer.cpp
    source/processor/StateBlob.cpp
    source/processor/OfflineRender.cpp
    source/processor/DataFolders.cpp
    source/processor/PresetFiles.cpp
    source/processor/PresetManager.cpp
    source/processor/LanesComparison.cpp
    source/processor/FileNames.cpp
)
