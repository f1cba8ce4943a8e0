# GoogleTest for the Windows build, compiled from the sources Debian's
# libgtest-dev ships in /usr/src/googletest (no mingw build of it is
# packaged). Gives GTest::gtest and GTest::gtest_main, as find_package(GTest)
# does natively. GoogleTest's own CMakeLists is not used: it brings gmock,
# install rules and options into the project, and two targets are all the
# tests need. On Windows gtest uses Win32's threads and locks either way.
include_guard(GLOBAL)
set(DINGS_GTEST_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${DINGS_GTEST_DIR}/src/gtest-all.cc)
  message(FATAL_ERROR "No GoogleTest sources in ${DINGS_GTEST_DIR}: scripts/install-deps windows")
endif()

add_library(dings_gtest STATIC EXCLUDE_FROM_ALL ${DINGS_GTEST_DIR}/src/gtest-all.cc)
target_include_directories(dings_gtest SYSTEM PUBLIC ${DINGS_GTEST_DIR}/include)
target_include_directories(dings_gtest PRIVATE ${DINGS_GTEST_DIR})
target_compile_features(dings_gtest PUBLIC cxx_std_14)
add_library(dings_gtest_main STATIC EXCLUDE_FROM_ALL ${DINGS_GTEST_DIR}/src/gtest_main.cc)
target_link_libraries(dings_gtest_main PUBLIC dings_gtest)

add_library(GTest::gtest ALIAS dings_gtest)
add_library(GTest::gtest_main ALIAS dings_gtest_main)
