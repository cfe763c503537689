target_sources (Qelta PRIVATE
    source/platform/PlatformFolders.cpp
    source/platform/OpenFolder.cpp
    source/platform/XErrorGuard.cpp
)
