target_sources (Qelta PRIVATE
    source/platform/PlatformFolders.cpp
)
