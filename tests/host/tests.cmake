target_sources (qelta_host_tests PRIVATE
    HostedPlugin.cpp
    HostParameterTests.cpp
    HostPlayTests.cpp
    HostProgramTests.cpp
    HostStateTests.cpp
    ../../source/model/ParamIds.cpp
    ../../source/model/ParamText.cpp
    ../../source/model/ParameterLayout.cpp
)
target_include_directories (qelta_host_tests PRIVATE ${CMAKE_SOURCE_DIR}/source)
