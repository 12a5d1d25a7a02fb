# The real backend: x86 port instructions on Linux. Programs for a PC that
# carries the boards link ka_backend_x86 (PRIVATE, executables only); tests
# never do, so no test can execute a real port instruction.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  ka_module(ka_platform_x86 SOURCES KaPortBusX86.cpp DEPS ka_platform)

  ka_backend(ka_backend_x86)
  ka_backend_sources(ka_backend_x86 KaX86DefaultBus.cpp)
  target_link_libraries(ka_backend_x86 INTERFACE ka_platform_x86)
endif()
