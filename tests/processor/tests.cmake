target_sources (qelta_tests PRIVATE
    processor/OfflineRenderTests.cpp
)
