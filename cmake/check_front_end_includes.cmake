# Front ends observe the job controller; none reads the transport or the
# rules of its notices itself. Run as a test:
#   cmake -DSOURCE_DIR=<project> -P check_front_end_includes.cmake
# fails, naming the file and the line, when a source of the window (src/ui)
# or of the command line (src/app/cli) includes link/transport_*.h or
# shell/notice_rules.h.
file(GLOB_RECURSE front_end_sources
     ${SOURCE_DIR}/src/ui/*.cpp ${SOURCE_DIR}/src/ui/*.h
     ${SOURCE_DIR}/src/app/cli/*.cpp ${SOURCE_DIR}/src/app/cli/*.h)
set(offences "")
foreach(source ${front_end_sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](link/transport_[^\">]*|shell/notice_rules\\.h)[\">]")
  foreach(line ${lines})
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
    string(APPEND offences "  ${relative}: ${line}\n")
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "A front end reaches past the job controller:\n${offences}"
                      "Give the job controller a command or an event for it instead.")
endif()
message(STATUS "The window and the command line keep to the job controller.")
