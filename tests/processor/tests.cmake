target_sources (qelta_tests PRIVATE
    processor/ProcessorTests.cpp
    processor/ProcessorRealtimeTests.cpp
    processor/OfflineRenderTests.cpp
    processor/DataFoldersTests.cpp
    processor/PresetFilesTests.cpp
    processor/PresetManagerTests.cpp
    processor/FactoryBankTests.cpp
    processor/FileNamesTests.cpp
    processor/OpenFolderTests.cpp
    processor/XErrorGuardTests.cpp
)

# The X error guard is tried against a connection of the test's own, as a host has one.
find_package (X11 REQUIRED)
target_link_libraries (qelta_tests PRIVATE X11::X11)
