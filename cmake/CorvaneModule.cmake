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
    file(CONFIGURE OUTPUT ${stub} CONTENT "// ${name} has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# One test program per folder of tests/ and per subfolder of it (files in
# tests/hardware/serial make test_hardware_serial). Files under a dialogs/ or
# qt/ folder go into a program of their own that links the Qt layer and runs
# on the offscreen platform.
function(corvane_test_program name lib srcs)
  set(core_srcs ${srcs})
  set(ui_srcs ${srcs})
  list(FILTER core_srcs EXCLUDE REGEX "${CORVANE_UI_REGEX}")
  list(FILTER ui_srcs INCLUDE REGEX "${CORVANE_UI_REGEX}")
  if(core_srcs)
    add_executable(${name} ${core_srcs})
    target_link_libraries(${name} PRIVATE ${lib} corvane_test_support GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(ui_srcs)
    add_executable(${name}_ui ${ui_srcs})
    target_link_libraries(${name}_ui PRIVATE corvane_ui corvane_test_support Qt6::Test GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_ui DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

function(corvane_test_folder dir lib)
  get_filename_component(leaf ${dir} NAME)
  file(GLOB top_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(top_srcs)
    corvane_test_program(test_${leaf} ${lib} "${top_srcs}")
  endif()
  file(GLOB subs LIST_DIRECTORIES true ${dir}/*)
  foreach(sub IN LISTS subs)
    if(IS_DIRECTORY ${sub})
      get_filename_component(subleaf ${sub} NAME)
      file(GLOB_RECURSE sub_srcs CONFIGURE_DEPENDS ${sub}/*.cpp)
      if(sub_srcs)
        corvane_test_program(test_${leaf}_${subleaf} ${lib} "${sub_srcs}")
      endif()
    endif()
  endforeach()
endfunction()

# A simulated camera library with the vendor's file name (lib<output>.so) in
# ${CMAKE_BINARY_DIR}/lib/<dir>, over the simulated cameras of
# corvane_cameras, of which it has its own copy (with its own program clock)
# and exports nothing but its C functions.
function(corvane_camera_sim_library target)
  cmake_parse_arguments(S "" "OUTPUT_NAME;DIR" "SOURCES;DEFINES" ${ARGN})
  add_library(${target} SHARED ${S_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${S_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${S_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE corvane_cameras)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  if(S_DEFINES)
    target_compile_definitions(${target} PRIVATE ${S_DEFINES})
  endif()
endfunction()
