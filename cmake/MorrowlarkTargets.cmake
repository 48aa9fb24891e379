# Build flags live on one interface target that every target of ours links.
add_library(morrowlark_flags INTERFACE)
target_compile_features(morrowlark_flags INTERFACE cxx_std_20)
target_compile_options(morrowlark_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(morrowlark_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)
target_include_directories(morrowlark_flags INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(MORROWLARK_WERROR)
  target_compile_options(morrowlark_flags INTERFACE -Werror)
endif()
# The hardening a distribution gives its packages, in every optimised build (the release preset is RelWithDebInfo);
# sanitized and fuzz builds go without it, because FORTIFY's checked calls hide faults from the sanitizers.
if(NOT MORROWLARK_SANITIZE AND NOT MORROWLARK_TSAN AND NOT MORROWLARK_FUZZ)
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  target_compile_definitions(morrowlark_flags INTERFACE $<${optimised}:_FORTIFY_SOURCE=2>)
  target_compile_options(morrowlark_flags INTERFACE $<${optimised}:-fstack-protector-strong>)
  set_property(TARGET morrowlark_flags PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
  target_link_options(morrowlark_flags INTERFACE
    $<${optimised}:-Wl,-z,relro,-z,now> $<$<AND:${optimised},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-pie>)
endif()
if(MORROWLARK_SANITIZE)
  target_compile_options(morrowlark_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(morrowlark_flags INTERFACE -fsanitize=address,undefined)
endif()
if(MORROWLARK_TSAN)
  target_compile_options(morrowlark_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(morrowlark_flags INTERFACE -fsanitize=thread)
endif()
if(MORROWLARK_FUZZ)
  target_compile_options(morrowlark_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(morrowlark_flags INTERFACE -fsanitize=address,undefined)
endif()

# Adds every immediate subfolder of DIR that has a CMakeLists.txt.
function(morrowlark_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# One static library per source folder, built from every .cpp and .h in it. A folder whose files need different
# outside libraries splits into several: each part names its SOURCES, and the folder's own library, which takes
# every other file, leaves them out with EXCLUDE.
#   morrowlark_add_library(NAME [SOURCES file...] [EXCLUDE file...] DEPENDS target...)
function(morrowlark_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXCLUDE;DEPENDS" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  if(NOT sources MATCHES "\\.(cpp|c)(;|$)")
    # A folder whose classes are still headers only stays a target, so that its users link it already.
    add_library(${name} INTERFACE ${sources})
    target_link_libraries(${name} INTERFACE morrowlark_flags ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC morrowlark_flags ${ARG_DEPENDS})
endfunction()

# One test executable per test folder, registered with CTest.
#   morrowlark_add_test(NAME DEPENDS target... [APPLICATION Core|Gui|Widgets] [PRIVATE_HOME]
#                       [ENVIRONMENT VAR=value...] [PROPERTIES name value...])
# APPLICATION runs the tests inside an application object of that class; PRIVATE_HOME points HOME and the XDG
# folders into a temporary folder for the whole run.
function(morrowlark_add_test name)
  cmake_parse_arguments(ARG "PRIVATE_HOME" "APPLICATION" "DEPENDS;ENVIRONMENT;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_executable(${name} ${sources})
  morrowlark_test_main_for(main "${ARG_APPLICATION}" ${ARG_PRIVATE_HOME})
  target_link_libraries(${name} PRIVATE morrowlark_flags morrowlark_test_support ${ARG_DEPENDS} ${main} GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    MORROWLARK_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # The zone and locale are pinned by the tests' main (tests/support), so a binary run by hand agrees.
  set(environment QT_QPA_PLATFORM=offscreen ${ARG_ENVIRONMENT})
  # CMake 3.25's test discovery splits a list-valued ENVIRONMENT property, so the variables are set by
  # running each test (and its discovery) through env.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR env ${environment})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 ${ARG_PROPERTIES})
endfunction()

# The shared test main built for one choice of application class and home, once per choice; sets OUT to its
# target.
function(morrowlark_test_main_for out application private_home)
  set(classes "" Core Gui Widgets)
  list(FIND classes "${application}" class)
  if(class EQUAL -1)
    message(FATAL_ERROR "APPLICATION must be Core, Gui or Widgets, not ${application}")
  endif()
  set(main morrowlark_test_main)
  if(application)
    string(TOLOWER "${application}" lower)
    string(APPEND main _${lower})
  endif()
  if(private_home)
    string(APPEND main _home)
  endif()
  if(NOT TARGET ${main})
    add_library(${main} STATIC ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_compile_definitions(${main} PRIVATE MORROWLARK_TEST_APPLICATION=${class}
      MORROWLARK_TEST_PRIVATE_HOME=$<BOOL:${private_home}>)
    target_link_libraries(${main} PUBLIC morrowlark_test_support GTest::gtest)
    if(application STREQUAL Widgets)
      target_link_libraries(${main} PUBLIC Qt6::Widgets)
    endif()
  endif()
  set(${out} ${main} PARENT_SCOPE)
endfunction()

# One libFuzzer target per source file, and beside it the same entry point under fuzz/SeedCost.cpp, built into
# seed-cost/NAME, which prints what each seed costs in CPU time.
#   morrowlark_add_fuzzer(NAME SOURCE file DEPENDS target...)
function(morrowlark_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE morrowlark_flags ${ARG_DEPENDS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_executable(${name}_seed_cost ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/SeedCost.cpp)
  target_link_libraries(${name}_seed_cost PRIVATE morrowlark_flags ${ARG_DEPENDS})
  set_target_properties(${name}_seed_cost PROPERTIES
    OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/seed-cost)
  add_dependencies(fuzzers ${name} ${name}_seed_cost)
endfunction()

# Links the decoding worker into the folder of TARGET's executable, where DecodingWorkers looks for it, so that tests,
# tools and benchmarks that show thumbnails decode them as the application does. WORKER names another worker program
# to link there under the worker's name: the tests' worker, which decodes as the application's does and takes cues.
function(morrowlark_thumbnailer_beside target)
  cmake_parse_arguments(ARG "" "WORKER" "" ${ARGN})
  if(NOT ARG_WORKER)
    set(ARG_WORKER morrowlark-thumbnailer)
  endif()
  add_dependencies(${target} ${ARG_WORKER})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${ARG_WORKER}>
      $<TARGET_FILE_DIR:${target}>/morrowlark-thumbnailer
    VERBATIM)
endfunction()

# Gives a test executable the path of the decoding worker with cues to misbehave (tests/support), as
# MORROWLARK_TEST_DECODING_WORKER.
function(morrowlark_use_test_decoding_worker target)
  add_dependencies(${target} test_decoding_worker)
  target_compile_definitions(${target} PRIVATE MORROWLARK_TEST_DECODING_WORKER="$<TARGET_FILE:test_decoding_worker>")
endfunction()
