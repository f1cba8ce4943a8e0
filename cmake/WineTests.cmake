# Windows tests under wine, for the cross build (include after include(CTest)):
#
#   add_wine_test(NAME name COMMAND target [args...]
#                 [GUI] [UNPRIVILEGED] [DRIVER script] [PREFIX dir])
#
# The test runs `wine target.exe args` and passes on exit status 0. All the
# tests of a build tree share one prepared prefix (build/wineprefix) and one
# session, an Xvfb and a wineserver that every test uses: a fixture starts
# them before the first test and stops them after the last, also when a
# single test is run with ctest -R.
#   GUI           the test uses the display's keyboard, mouse or pixels:
#                 such tests run one at a time, so none types into another's
#                 window. Windows driven by messages alone need no GUI.
#   UNPRIVILEGED  run as user nobody in a prefix of its own (root may write
#                 read-only files); slower, it starts a session of its own.
#   DRIVER script run `script target.exe args` instead, a Linux program that
#                 starts wine itself (WINEPREFIX and DISPLAY are set) and
#                 drives the window with xdotool.
#   PREFIX dir    run in a prefix of its own, BUILD/dir, for a test that
#                 changes the prefix's settings; its session (an Xvfb of its
#                 own too) starts with the test and ends with it.
include_guard(GLOBAL)

function(add_wine_test)
  get_filename_component(wine_run "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
  set(env "DINGS_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  cmake_parse_arguments(PARSE_ARGV 0 W "GUI;UNPRIVILEGED" "NAME;DRIVER;PREFIX" "COMMAND")
  if(NOT W_NAME OR NOT W_COMMAND)
    message(FATAL_ERROR "add_wine_test: NAME and COMMAND are required")
  endif()
  if(W_DRIVER AND W_UNPRIVILEGED)
    message(FATAL_ERROR "add_wine_test(${W_NAME}): DRIVER and UNPRIVILEGED do not go together")
  endif()
  list(POP_FRONT W_COMMAND prog)
  if(TARGET ${prog})
    set(prog $<TARGET_FILE:${prog}>)
  endif()

  get_property(have_fixture GLOBAL PROPERTY DINGS_WINE_FIXTURE)
  if(NOT have_fixture)
    set_property(GLOBAL PROPERTY DINGS_WINE_FIXTURE ON)
    add_test(NAME wine_session_start COMMAND ${wine_run} --start)
    add_test(NAME wine_session_stop COMMAND ${wine_run} --stop)
    # A fresh prefix takes about 10 s on an idle machine.
    set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP dings_wine
                         ENVIRONMENT "${env}" TIMEOUT 300)
    set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP dings_wine
                         ENVIRONMENT "${env}" TIMEOUT 60)
  endif()

  if(W_UNPRIVILEGED)
    set(cmd ${wine_run} --unprivileged ${prog})
  elseif(W_DRIVER)
    get_filename_component(driver "${W_DRIVER}" ABSOLUTE)
    set(cmd ${wine_run} --exec ${driver} ${prog})
  else()
    set(cmd ${wine_run} ${prog})
  endif()
  add_test(NAME ${W_NAME} COMMAND ${cmd} ${W_COMMAND})
  if(W_PREFIX)
    set_tests_properties(${W_NAME} PROPERTIES ENVIRONMENT "DINGS_WINEPREFIX=${CMAKE_BINARY_DIR}/${W_PREFIX}"
                         TIMEOUT 120)
  else()
    set_tests_properties(${W_NAME} PROPERTIES FIXTURES_REQUIRED dings_wine
                         ENVIRONMENT "${env}" TIMEOUT 120)
  endif()
  if(W_GUI)
    set_tests_properties(${W_NAME} PROPERTIES RESOURCE_LOCK dings_wine_display LABELS gui)
  endif()
endfunction()
