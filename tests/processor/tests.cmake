target_sources (qelta_tests PRIVATE
    processor/ProcessorTests.cpp
    processor/ProcessorRealtimeTests.cpp
    processor/OfflineRenderTests.cpp
    processor/DataFoldersTests.cpp
    processor/PresetFilesTests.cpp
    processor/PresetManagerTests.cpp
    processor/FileNamesTests.cpp
    processor/OpenFolderTests.cpp
)
