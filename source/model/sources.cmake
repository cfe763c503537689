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
)
