# The Windows program: the core with the Win32 file calls and the Win32
# front end, cross-built with mingw-w64 and tested under wine.
enable_language(RC)

add_library(dingscore STATIC
  ${DINGS_CORE_SOURCES}
  src/win32/FileSystem.cpp src/win32/FileSystemCalls.h
  src/win32/Arguments.cpp
  src/win32/Boxes.cpp
  src/win32/CommandKeys.cpp
  src/win32/FindBar.cpp
  src/win32/Controls.cpp src/win32/Controls.h src/win32/ControlsInternal.h
  src/win32/CsvFiles.cpp
  src/win32/Dpi.cpp
  src/win32/FileWatch.cpp
  src/win32/FormWindow.cpp
  src/win32/NameField.cpp
  src/win32/Notices.cpp
  src/win32/SpinEdit.cpp)
target_include_directories(dingscore PUBLIC src/core src/win32)
target_compile_definitions(dingscore PUBLIC NOMINMAX PRIVATE DINGS_VERSION="${PROJECT_VERSION}")
target_link_libraries(dingscore PUBLIC comctl32 oleacc ole32 uuid gdi32 shell32)

# The program's icon in the sizes Windows asks for, from the one drawing
# the Linux program uses.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
set(DINGS_ICON ${CMAKE_BINARY_DIR}/dings.ico)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
  list(APPEND icon_pngs ${CMAKE_BINARY_DIR}/icon/${size}.png)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/icon/${size}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${CMAKE_BINARY_DIR}/icon/${size}.png
            ${CMAKE_CURRENT_SOURCE_DIR}/data/dings.svg
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/dings.svg)
endforeach()
add_custom_command(OUTPUT ${DINGS_ICON}
  COMMAND ${IMAGEMAGICK_CONVERT} ${icon_pngs} ${DINGS_ICON}
  DEPENDS ${icon_pngs})

# The version the file's properties show.
set(DINGS_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(DINGS_VERSION_MINOR ${PROJECT_VERSION_MINOR})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/version.h CONTENT [[
#define DINGS_VERSION_MAJOR @DINGS_VERSION_MAJOR@
#define DINGS_VERSION_MINOR @DINGS_VERSION_MINOR@
#define DINGS_VERSION "@PROJECT_VERSION@"
]] @ONLY)

# A program with a window and no console; the manifest asks for the common
# controls of version 6.
add_executable(dings WIN32 src/win32/main.cpp src/win32/dings.rc)
target_include_directories(dings PRIVATE src/win32 ${CMAKE_BINARY_DIR})
set_source_files_properties(src/win32/dings.rc PROPERTIES OBJECT_DEPENDS
                            "${CMAKE_CURRENT_SOURCE_DIR}/src/win32/dings.exe.manifest;${DINGS_ICON};${CMAKE_BINARY_DIR}/version.h")
target_link_options(dings PRIVATE -municode)
target_link_libraries(dings PRIVATE dingscore)

# The zip a Windows user downloads: the program and a short README.txt,
# with Windows' line ends.
set(DINGS_ZIP ${CMAKE_BINARY_DIR}/dings-${PROJECT_VERSION}-win64.zip)
configure_file(data/README-windows.txt ${CMAKE_BINARY_DIR}/zip-root/README.txt @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${DINGS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory zip-root
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:dings> zip-root/dings.exe
  COMMAND ${CMAKE_COMMAND} -E chdir zip-root ${CMAKE_COMMAND} -E tar cf ${DINGS_ZIP} --format=zip dings.exe README.txt
  DEPENDS dings ${CMAKE_BINARY_DIR}/zip-root/README.txt
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_target(zip ALL DEPENDS ${DINGS_ZIP})

include(CTest)
if(BUILD_TESTING)
  include(cmake/GTestWindows.cmake)
  include(cmake/WineTests.cmake)
  add_subdirectory(tests/win32)
endif()

# `make bench`: the actions timed under wine (bench/windows).
if(DINGS_BENCH)
  add_subdirectory(bench/windows)
endif()
