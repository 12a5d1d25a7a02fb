ka_test(timing_timer_test
  SOURCES timing/KaTimerTest.cpp
  DEPS KaTimer ka_platform)
ka_test(timing_sim_test
  SOURCES timing/SimTimeTest.cpp
  DEPS KaTimer KaUtility ka_backend_sim)
ka_test(timing_itimer_test
  SOURCES timing/KaITimerTest.cpp
  DEPS KaITimer ka_platform)
ka_test(timing_realtime_test
  SOURCES timing/RealtimeTest.cpp
  DEPS ka_platform)
ka_test(timing_sim_default_test
  SOURCES timing/SimTimeDefaultTest.cpp
  DEPS KaTimer ka_backend_sim ka_sim_time_default)
