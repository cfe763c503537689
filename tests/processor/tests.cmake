target_sources (qelta_tests PRIVATE
    processor/ProcessorTests.cpp
    processor/OfflineRenderTests.cpp
)
