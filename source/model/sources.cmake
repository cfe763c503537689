target_sources (Qelta PRIVATE
    source/model/ParamIds.cpp
    source/model/ParamText.cpp
    source/model/ParameterLayout.cpp
    source/model/ParamSpecTable.cpp
    source/model/LaneTree.cpp
    source/model/Curves.cpp
    source/model/LaneSnapshot.cpp
    source/model/HovenSettings.cpp
    source/model/ParamValuesAction.cpp
    source/model/LaneMotion.cpp
    source/model/LaneModel.cpp
    source/model/LaneReadCache.cpp
    source/model/LaneJsonImport.cpp
)

# The motion's chaos table and drift shapes must be identical on every machine and build.
set_source_files_properties (source/model/LaneMotion.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
