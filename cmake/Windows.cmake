# The Windows program: the same Main and ParseParams over the Windows
# platform layer, which drives the platform's own message and file-system
# components. The capture engine and its libraries are not part of it.

enable_language(RC)

# What the program and its tests share: the two units, the failure type and
# the Windows platform layer.
add_library(webcrate_windows STATIC
  src/ParseParams.cpp
  src/Main.cpp
  src/Failure.cpp
  src/platform/windows/Automation.cpp
  src/platform/windows/CommandLine.cpp
  src/platform/windows/FileSystemObject.cpp
  src/platform/windows/Message.cpp
  src/platform/windows/Platform.cpp
  src/platform/windows/SystemText.cpp)
target_include_directories(webcrate_windows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(webcrate_windows PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(webcrate_windows PUBLIC ole32 oleaut32 uuid)

# Statically linked, so it runs on a bare Windows with no MinGW runtime.
set(WEBCRATE_WINDOWS_STATIC -static -static-libgcc -static-libstdc++)

# WIN32: the windowed subsystem (-mwindows), no console.
add_executable(Webcrate WIN32 src/entry/WindowsEntry.cpp src/entry/WindowsVersion.rc)
target_link_libraries(Webcrate PRIVATE webcrate_windows)
target_link_options(Webcrate PRIVATE -municode ${WEBCRATE_WINDOWS_STATIC})

if(WEBCRATE_TESTS)
  add_subdirectory(tests/windows)
endif()
