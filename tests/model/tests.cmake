target_sources (qelta_tests PRIVATE
    model/ParamTests.cpp
    model/CurvesTests.cpp
    model/LaneTreeTests.cpp
    model/LaneSnapshotTests.cpp
    model/HovenSettingsTests.cpp
    model/ParamValuesActionTests.cpp
    model/LaneMotionTests.cpp
    model/LaneModelTests.cpp
    model/LaneReadCacheTests.cpp
    model/LaneJsonImportTests.cpp
)
