target_sources (qelta_host_tests PRIVATE
)
