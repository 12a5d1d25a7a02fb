# Helpers shared by every directory of the build. Each directory has one
# CMakeLists.txt that lists its own sources and builds them with these.

# ka_module(Name SOURCES a.cpp ... [DEPS target ...])
# One library per deliverable module, named after its class.
function(ka_module name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ka_headers ${A_DEPS})
  install(TARGETS ${name} EXPORT KaPumaTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# ka_backend_sources(target file ...)
# Sources an INTERFACE backend compiles into the program that links it. They
# are installed with the package, so a program built against the installed
# framework compiles the same files.
function(ka_backend_sources target)
  foreach(_f IN LISTS ARGN)
    get_filename_component(_abs ${_f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(_name ${_f} NAME)
    target_sources(${target} INTERFACE
      $<BUILD_INTERFACE:${_abs}>
      $<INSTALL_INTERFACE:$<INSTALL_PREFIX>/${KA_INSTALL_BACKENDDIR}/${_name}>)
    install(FILES ${_abs} DESTINATION ${KA_INSTALL_BACKENDDIR})
  endforeach()
endfunction()

# ka_backend(name): an INTERFACE backend, exported with the package.
function(ka_backend name)
  add_library(${name} INTERFACE)
  install(TARGETS ${name} EXPORT KaPumaTargets)
endfunction()

# ka_test_port_base(var): a base of the session's ports (KA_PORT_BASE) for one
# test of its own: 20000, 20400, 20800 ... each base's four ports (base to
# base + 300) apart from every other's and below the host's ephemeral range
# (32768 up), whence connections take their local ports.
function(ka_test_port_base out)
  get_property(_n GLOBAL PROPERTY KA_TEST_PORT_BASES_GIVEN)
  if(NOT _n)
    set(_n 0)
  endif()
  math(EXPR _base "20000 + 400 * ${_n}")
  if(_base GREATER 32400)
    message(FATAL_ERROR "ka_test_port_base: no base left below 32768; narrow the step or lower the first base")
  endif()
  math(EXPR _n "${_n} + 1")
  set_property(GLOBAL PROPERTY KA_TEST_PORT_BASES_GIVEN ${_n})
  set(${out} ${_base} PARENT_SCOPE)
endfunction()

# ka_test(name SOURCES a.cpp ... [DEPS target ...] [LOCK resource] [PORTS] [SERIAL] [TIMEOUT s])
# A GoogleTest program registered with CTest case by case. LOCK names a CTest
# resource lock. PORTS: the program opens the session's ports; it gets a base
# of its own (KA_PORT_BASE, from ka_test_port_base, kept in the global
# property KA_TEST_PORT_BASE_<name>; the tests' support code gives it a
# telemetry ring of its own from the base), so it runs beside every other
# program, and its cases, which share the base, one at a time (the lock
# ports_<name>). SERIAL runs its cases alone (cases that measure a loop's pace).
# (gtest_discover_tests splits a list within a property's value: each
# property here holds one value.)
function(ka_test name)
  cmake_parse_arguments(A "SERIAL;PORTS" "LOCK;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  # The program's name labels its cases: scripts/test.sh sums up by label.
  set(_props LABELS ${name})
  if(A_PORTS AND A_LOCK)
    message(FATAL_ERROR "ka_test(${name}): PORTS takes the lock ports_${name}; no LOCK beside it")
  endif()
  if(A_PORTS)
    ka_test_port_base(_base)
    set_property(GLOBAL PROPERTY KA_TEST_PORT_BASE_${name} ${_base})
    list(APPEND _props RESOURCE_LOCK ports_${name} ENVIRONMENT KA_PORT_BASE=${_base})
  elseif(A_LOCK)
    list(APPEND _props RESOURCE_LOCK ${A_LOCK})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  list(APPEND _props TIMEOUT ${A_TIMEOUT})
  if(A_SERIAL)
    # Alone on the machine: the cases measure the pace of a servo loop.
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  if(KA_TSAN)
    # A race fails the test at once, however the program would have ended
    # (a death test's child killed by a signal, say).
    list(APPEND _props ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=set:halt_on_error=1")
  endif()
  # Each case is named as the program names it (Suite/Test/Case, a name
  # generator naming every parameterised case): a parameter's printed value
  # (the bytes of a struct, a pointer among them) would make the names
  # differ from one build or run to the next.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${_props})
endfunction()

# ka_bench(name SOURCES a.cpp ... [DEPS target ...]): a Google Benchmark program.
# Benchmarks are run by hand (or by the "bench" target), never by CTest.
function(ka_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
endfunction()
