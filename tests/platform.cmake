ka_test(platform_test
  SOURCES platform/SimBusTest.cpp
  DEPS ka_platform ka_backend_sim)
