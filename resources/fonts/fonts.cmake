# The window's six typefaces. They are installed at set-up time (Debian's fonts-jetbrains-mono and the
# npm packages pinned in package-lock.json) and copied here under the names the kit embeds them by, so
# the binary resources come out as IBMPlexSansRegular_ttf and so on. Nothing of them is committed.
set (QELTA_FONT_PACKAGES "${CMAKE_CURRENT_LIST_DIR}/node_modules/@expo-google-fonts")
set (QELTA_FONT_DIR "${CMAKE_BINARY_DIR}/fonts")

set (QELTA_FONT_SOURCES
    "IBMPlexSans-Regular.ttf|${QELTA_FONT_PACKAGES}/ibm-plex-sans/400Regular/IBMPlexSans_400Regular.ttf"
    "IBMPlexSans-Medium.ttf|${QELTA_FONT_PACKAGES}/ibm-plex-sans/500Medium/IBMPlexSans_500Medium.ttf"
    "IBMPlexSans-SemiBold.ttf|${QELTA_FONT_PACKAGES}/ibm-plex-sans/600SemiBold/IBMPlexSans_600SemiBold.ttf"
    "JetBrainsMono-SemiBold.ttf|/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-SemiBold.ttf"
    "SpaceGrotesk-Bold.ttf|${QELTA_FONT_PACKAGES}/space-grotesk/700Bold/SpaceGrotesk_700Bold.ttf"
    "SpaceGrotesk-Medium.ttf|${QELTA_FONT_PACKAGES}/space-grotesk/500Medium/SpaceGrotesk_500Medium.ttf")

set (QELTA_FONT_FILES)
foreach (entry IN LISTS QELTA_FONT_SOURCES)
    string (REPLACE "|" ";" parts "${entry}")
    list (GET parts 0 name)
    list (GET parts 1 source)

    if (NOT EXISTS "${source}")
        message (FATAL_ERROR "Font ${source} is missing: run scripts/setup.sh first.")
    endif()

    configure_file ("${source}" "${QELTA_FONT_DIR}/${name}" COPYONLY)
    list (APPEND QELTA_FONT_FILES "${QELTA_FONT_DIR}/${name}")
endforeach()
