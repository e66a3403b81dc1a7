# Every folder under src/ is one library; its sources are found by glob so
# that adding a file needs no edit here. Files under a dialogs/ or qt/ folder
# (and everything in src/ui) use Qt and go into corvane_ui instead.
set(CORVANE_UI_REGEX "/(dialogs|qt)/")

function(corvane_module name)
  cmake_parse_arguments(M "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set(srcs)
  foreach(d IN LISTS M_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/src/${d}/*.cpp ${PROJECT_SOURCE_DIR}/src/${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "${CORVANE_UI_REGEX}")
  foreach(e IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/src/${e}/")
  endforeach()
  if(NOT srcs)
    set(stub ${PROJECT_BINARY_DIR}/stubs/${name}.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# One test program per folder of tests/; a dialogs/ or qt/ subfolder gets a
# program of its own that links the Qt layer and runs on the offscreen platform.
function(corvane_test_folder dir lib)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(core_srcs ${srcs})
  set(ui_srcs ${srcs})
  list(FILTER core_srcs EXCLUDE REGEX "${CORVANE_UI_REGEX}")
  list(FILTER ui_srcs INCLUDE REGEX "${CORVANE_UI_REGEX}")
  get_filename_component(leaf ${dir} NAME)
  if(core_srcs)
    add_executable(test_${leaf} ${core_srcs})
    target_link_libraries(test_${leaf} PRIVATE ${lib} corvane_test_support GTest::gmock GTest::gtest_main)
    gtest_discover_tests(test_${leaf} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(ui_srcs)
    add_executable(test_${leaf}_ui ${ui_srcs})
    target_link_libraries(test_${leaf}_ui PRIVATE corvane_ui corvane_test_support GTest::gmock GTest::gtest_main)
    gtest_discover_tests(test_${leaf}_ui DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
