# The program folder as the launcher expects it, installed into the prefix:
#
#   cmake --install build --prefix <folder>
#
# lays out <folder> as the build lays out bin/ (without the simulator, the
# stand-ins of other programs and the test tools): the launcher and its
# libraries, vistreasdk/, HandoverSet/, module/Dazozid/ with its libraries and
# default settings, dependConfig/, the alarm sound and the crash reporter.
# Everything is found through $ORIGIN-relative run paths, so the folder works
# wherever it lies; a folder the user owns updates itself as bin/ does.
#
# The component "program" is that folder; "desktop" (only installed when asked
# for, as the package does) holds what a system install adds around it: the
# mark of a system package's folder, the command, the menu entry and icons.

# Without a prefix of the builder's choice, the folder the package uses.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX /opt/qvtavlo CACHE PATH "Where cmake --install lays out the program folder" FORCE)
endif()

# The libraries of the program folder, each beside the programs that link it;
# not executable, as libraries go.
set(_tavlo_program_libraries
    LiveWall RecallView AlertDesk LanRoster TavloDeviceDiscover PatchPilot z7kit
    xlogr winmsg ciphrel boardmark qrt uifont desktop qzxing ndqp vistrea rendx)
set(_tavlo_library_permissions PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# A library whose own code calls nothing of the C library still depends on it
# (its C++ run time does): the package tools want to see that.
target_link_options(qzxing PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")

install(TARGETS QvTavloClient CrashReporter
    RUNTIME DESTINATION . COMPONENT program)
install(TARGETS ${_tavlo_program_libraries}
    LIBRARY DESTINATION . COMPONENT program ${_tavlo_library_permissions})

# The SDK the launcher loads at run time, with its decoder; what else they
# need lies one folder up.
install(TARGETS vistrea rendx
    LIBRARY DESTINATION vistreasdk COMPONENT program ${_tavlo_library_permissions})
set_target_properties(vistrea rendx PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/..")

# Handover finds its libraries beside itself, all but the update engine,
# which the launcher copies beside it when it hands over.
install(TARGETS Handover
    RUNTIME DESTINATION HandoverSet COMPONENT program)
install(TARGETS z7kit xlogr uifont desktop
    LIBRARY DESTINATION HandoverSet COMPONENT program ${_tavlo_library_permissions})

# The host with its device SDKs and default settings; its libraries stay in
# the program folder.
install(TARGETS Dazozid
    RUNTIME DESTINATION module/Dazozid COMPONENT program)
set_target_properties(Dazozid PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/../..")
install(TARGETS ZqNetSDK
    LIBRARY DESTINATION module/Dazozid COMPONENT program ${_tavlo_library_permissions})
install(TARGETS Remconfo
    LIBRARY DESTINATION module/Dazozid/RemConfig COMPONENT program ${_tavlo_library_permissions})
install(FILES ${CMAKE_SOURCE_DIR}/client/MainClient/host/global_cfg.cfg
    DESTINATION module/Dazozid/KVF/default COMPONENT program)

# The installed versions and the alarm sound.
configure_file(${CMAKE_BINARY_DIR}/generated/Version.xml.in ${CMAKE_BINARY_DIR}/generated/install/Version.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/install/Version.xml
    DESTINATION dependConfig COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/MainFrame/shell/AlarmSounds/alarm.wav
    DESTINATION AlarmSounds COMPONENT program)
