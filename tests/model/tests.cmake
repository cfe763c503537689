target_sources (qelta_tests PRIVATE
    model/ParamTests.cpp
)
