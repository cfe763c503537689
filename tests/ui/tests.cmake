target_sources (qelta_tests PRIVATE
)
