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
  src/win32/ListWindow.cpp src/win32/ListWindow.h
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

# What is shipped is stripped: the DWARF sections and symbols are for the
# debugger only, and the unstripped program stays in the build tree.
find_program(WIXL wixl REQUIRED)
set(DINGS_SHIPPED_EXE ${CMAKE_BINARY_DIR}/shipped/dings.exe)
add_custom_command(OUTPUT ${DINGS_SHIPPED_EXE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/shipped
  COMMAND ${CMAKE_STRIP} -o ${DINGS_SHIPPED_EXE} $<TARGET_FILE:dings>
  DEPENDS dings)

# The zip a Windows user downloads: the program and a short README.txt,
# with Windows' line ends.
set(DINGS_ZIP ${CMAKE_BINARY_DIR}/dings-${PROJECT_VERSION}-win64.zip)
set(DINGS_README ${CMAKE_BINARY_DIR}/zip-root/README.txt)
configure_file(data/README-windows.txt ${DINGS_README} @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${DINGS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory zip-root
  COMMAND ${CMAKE_COMMAND} -E copy ${DINGS_SHIPPED_EXE} zip-root/dings.exe
  COMMAND ${CMAKE_COMMAND} -E chdir zip-root ${CMAKE_COMMAND} -E tar cf ${DINGS_ZIP} --format=zip dings.exe README.txt
  DEPENDS ${DINGS_SHIPPED_EXE} ${DINGS_README}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_target(zip ALL DEPENDS ${DINGS_ZIP})

# The installer beside it, for one user and without administrator
# (data/dings.wxs). Its maker is the version resource's CompanyName, read
# from there so that the two never differ. build-msi VERSION OUT.msi makes
# it; the installer test makes a newer one with it to try an upgrade.
file(STRINGS src/win32/dings.rc company REGEX "VALUE \"CompanyName\"")
string(REGEX REPLACE ".*\"CompanyName\", \"([^\"]*)\".*" "\\1" DINGS_MAKER "${company}")
if(NOT DINGS_MAKER MATCHES "^[^\"\n]+$")
  message(FATAL_ERROR "No CompanyName found in src/win32/dings.rc")
endif()
set(DINGS_MSI ${CMAKE_BINARY_DIR}/dings-${PROJECT_VERSION}-win64.msi)
set(DINGS_BUILD_MSI ${CMAKE_BINARY_DIR}/build-msi)
# wixl finds the files by paths relative to the directory it runs in.
file(RELATIVE_PATH msi_exe ${CMAKE_BINARY_DIR} ${DINGS_SHIPPED_EXE})
file(RELATIVE_PATH msi_icon ${CMAKE_BINARY_DIR} ${DINGS_ICON})
file(RELATIVE_PATH msi_readme ${CMAKE_BINARY_DIR} ${DINGS_README})
file(CONFIGURE OUTPUT ${DINGS_BUILD_MSI} CONTENT [[
#!/bin/sh
# build-msi VERSION OUT.msi: the installer of the program built here.
set -e
case $2 in /*) out=$2 ;; *) out=$PWD/$2 ;; esac
cd "@CMAKE_BINARY_DIR@"
exec "@WIXL@" -a x64 -D Version="$1" -D Maker="@DINGS_MAKER@" -D Exe="@msi_exe@" -D Icon="@msi_icon@" \
  -D Readme="@msi_readme@" -o "$out" "@CMAKE_CURRENT_SOURCE_DIR@/data/dings.wxs"
]] @ONLY)
file(CHMOD ${DINGS_BUILD_MSI} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
add_custom_command(OUTPUT ${DINGS_MSI}
  COMMAND ${DINGS_BUILD_MSI} ${PROJECT_VERSION} ${DINGS_MSI}
  DEPENDS ${DINGS_SHIPPED_EXE} ${DINGS_README} ${DINGS_ICON} ${CMAKE_CURRENT_SOURCE_DIR}/data/dings.wxs
          ${DINGS_BUILD_MSI})
add_custom_target(msi ALL DEPENDS ${DINGS_MSI})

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
