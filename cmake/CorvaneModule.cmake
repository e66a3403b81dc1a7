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
  # Simulated libraries of a vendor's shape are built on their own.
  list(FILTER srcs EXCLUDE REGEX "/simlib/")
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

# A simulated camera library of a vendor's shape: `sources` built into
# lib/sim/lib<output>.so, or lib<output>.so.<SOVERSION> where the vendor's
# soname carries a version (the file's name is then its soname, with no
# unversioned link beside it), exporting only the names
# matching EXPORTS (patterns such as "ASI*"; CorvaneSim* is added), so that
# its own copy of the program's code stays hidden. WITHOUT names exported
# functions of which a variant lacking that one function is built into
# lib/sim/without-<function>/, for the binding's missing-function paths.
function(corvane_sim_camera_library target output)
  cmake_parse_arguments(S "" "SOVERSION" "SOURCES;EXPORTS;WITHOUT" ${ARGN})
  add_library(${target}_objects OBJECT ${S_SOURCES})
  target_link_libraries(${target}_objects PRIVATE corvane_platform)
  set_target_properties(${target}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  list(APPEND S_EXPORTS "CorvaneSim*")
  set(variants ${target})
  list(JOIN S_EXPORTS "; " global_${target})
  set(local_${target} "")
  set(dir_${target} ${CMAKE_BINARY_DIR}/lib/sim)
  foreach(fn IN LISTS S_WITHOUT)
    set(v ${target}_without_${fn})
    # A name matched exactly wins over a pattern: hidden, even under "ASI*".
    set(exports ${S_EXPORTS})
    list(REMOVE_ITEM exports ${fn})
    list(JOIN exports "; " global_${v})
    set(local_${v} "${fn}; ")
    set(dir_${v} ${CMAKE_BINARY_DIR}/lib/sim/without-${fn})
    list(APPEND variants ${v})
  endforeach()
  foreach(v IN LISTS variants)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${v}.map)
    file(CONFIGURE OUTPUT ${map} CONTENT "{ global: ${global_${v}}; local: ${local_${v}}*; };\n")
    add_library(${v} SHARED $<TARGET_OBJECTS:${target}_objects>)
    target_link_libraries(${v} PRIVATE corvane_platform)
    target_link_options(${v} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
      -Wl,--version-script=${map})
    set_target_properties(${v} PROPERTIES OUTPUT_NAME ${output}
      LIBRARY_OUTPUT_DIRECTORY ${dir_${v}} LINK_DEPENDS ${map})
    if(DEFINED S_SOVERSION)
      set_target_properties(${v} PROPERTIES SUFFIX ".so.${S_SOVERSION}")
    endif()
    add_dependencies(corvane_sim_cameras ${v})
  endforeach()
endfunction()
