# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, for std::thread). Programs are linked statically, so that they run
# without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MELOTIR_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MELOTIR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MELOTIR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MELOTIR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MELOTIR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The Windows headers' own names, Unicode calls, and nothing of the older APIs.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _USE_MATH_DEFINES _WIN32_WINNT=0x0601)

# Libraries built for Windows apart from the system's (GoogleTest, libsodium).
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MELOTIR_WINDOWS_DEPS)
if(MELOTIR_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MELOTIR_WINDOWS_DEPS})
endif()

# Test programs run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
