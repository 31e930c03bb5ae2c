# velko_package_game: a game built against the engine, packaged for Linux when it is installed,
# as velko-editor's Platforms > Package Project > Linux packages a level with velko-player.
#
#     velko_package_game(<target> LEVEL <level file>
#                        [NAME <name>]               # default: the target's file name
#                        [CONTENT <path>...]         # the game's own files or folders under content/
#                        [DATA_ROOT <folder>]        # default: the calling CMakeLists.txt's folder
#                        [DESTINATION <folder>]      # under the install prefix; default: the prefix
#                        [HOW_TO_PLAY <text>])       # README.txt's lines about the controls
#
# `cmake --install` then writes <prefix>/<DESTINATION>/<NAME>/ (bin/<NAME>: the target's
# program; content/levels/<NAME>.vlevel: the level; content/: every file the level names and the
# CONTENT; run.sh; README.txt) and <NAME>-linux-x86_64.tar.gz beside it, with velko-package. The
# level's content paths are found in the working folder, under DATA_ROOT, under the engine's
# installed data and beside the level file; one that cannot be read fails the install, naming
# it. The program finds its level when it runs from the package with velko::packagedLevel()
# (engine/game/package.h), its data root being the package folder.
function(velko_package_game target)
  # PARSE_ARGV keeps a semicolon inside one value (HOW_TO_PLAY "W walks; Space jumps").
  cmake_parse_arguments(PARSE_ARGV 1 P "" "LEVEL;NAME;DATA_ROOT;DESTINATION;HOW_TO_PLAY" "CONTENT")
  if(P_UNPARSED_ARGUMENTS OR NOT P_LEVEL)
    message(FATAL_ERROR "velko_package_game(${target} LEVEL <file> [NAME n] [CONTENT paths...] [DATA_ROOT folder] "
                        "[DESTINATION folder] [HOW_TO_PLAY text]): ${P_UNPARSED_ARGUMENTS}")
  endif()
  # The text goes into the install script as one bracket argument, which it may not close.
  if(P_HOW_TO_PLAY MATCHES "]==]")
    message(FATAL_ERROR "velko_package_game(${target}): HOW_TO_PLAY may not hold \"]==]\"")
  endif()
  if(TARGET velko-package)
    set(tool "$<TARGET_FILE:velko-package>")  # inside the engine's own build
  elseif(Velko_PACKAGE_TOOL AND EXISTS "${Velko_PACKAGE_TOOL}")
    set(tool "${Velko_PACKAGE_TOOL}")
  else()
    message(FATAL_ERROR "velko_package_game: velko-package is not installed beside the engine (\"${Velko_PACKAGE_TOOL}\"; "
                        "on Debian it comes with the velko package)")
  endif()
  # The package carries the libraries the program needs in lib/ beside its bin/; the program
  # looks there through its run path.
  set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH "$ORIGIN/../lib")
  get_filename_component(level "${P_LEVEL}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(P_DATA_ROOT)
    get_filename_component(root "${P_DATA_ROOT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  else()
    set(root "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(args --program "$<TARGET_FILE:${target}>" --level "${level}" --data-root "${root}")
  if(P_NAME)
    list(APPEND args --name "${P_NAME}")
  endif()
  foreach(item IN LISTS P_CONTENT)
    list(APPEND args --content "${item}")
  endforeach()
  set(destination "")
  if(P_DESTINATION)
    set(destination "/${P_DESTINATION}")
  endif()
  # Quoted for the install script, each argument on its own.
  set(quoted "")
  foreach(arg IN LISTS args)
    string(APPEND quoted " [==[${arg}]==]")
  endforeach()
  if(DEFINED P_HOW_TO_PLAY)
    string(APPEND quoted " --how-to-play [==[${P_HOW_TO_PLAY}]==]")  # not through the list: it may hold ';'
  endif()
  install(CODE "
    set(out \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}${destination}\")
    message(STATUS \"Packaging ${target} for Linux into \${out}\")
    execute_process(COMMAND [==[${tool}]==]${quoted} --out \"\${out}\"
                    WORKING_DIRECTORY [==[${root}]==] RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"velko_package_game: packaging ${target} failed (above)\")
    endif()")
endfunction()
