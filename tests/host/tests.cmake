target_sources (qelta_host_tests PRIVATE
    HostedPlugin.cpp
    HostParameterTests.cpp
    HostPlayTests.cpp
    HostProgramTests.cpp
    HostStateTests.cpp
    HostWindowTests.cpp
    ../../source/model/ParamIds.cpp
    ../../source/model/ParamText.cpp
    ../../source/model/ParameterLayout.cpp
)
target_include_directories (qelta_host_tests PRIVATE ${CMAKE_SOURCE_DIR}/source)

# The window test embeds the editor in windows of its own X connection, as a host does.
find_package (X11 REQUIRED)
target_link_libraries (qelta_host_tests PRIVATE X11::X11)
