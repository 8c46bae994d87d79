# lumivar_gtest(name sources... LIBS libs... LABELS labels...)
# One GoogleTest executable registered with CTest, run offscreen.
function(lumivar_gtest name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE lumivar_testsupport ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=pt_BR.UTF-8;LANG=pt_BR.UTF-8"
    TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# lumivar_bench(name sources... TIMEOUT seconds [LOCALE] [OFFSCREEN])
# One benchmark program in build/bench, registered with CTest under the label
# `bench`. LOCALE runs it under Portuguese (Brazil), as the program runs;
# OFFSCREEN also gives Qt its offscreen platform.
function(lumivar_bench name)
  cmake_parse_arguments(B "LOCALE;OFFSCREEN" "TIMEOUT" "" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT ${B_TIMEOUT})
  set(env "")
  if(B_OFFSCREEN)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(B_LOCALE OR B_OFFSCREEN)
    list(APPEND env "LC_ALL=pt_BR.UTF-8" "LANG=pt_BR.UTF-8")
  endif()
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
