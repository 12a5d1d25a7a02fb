ka_test(timing_timer_test
  SOURCES timing/KaTimerTest.cpp
  DEPS KaTimer ka_platform)
ka_test(timing_sim_test
  SOURCES timing/SimTimeTest.cpp
  DEPS KaTimer KaUtility ka_backend_sim)
