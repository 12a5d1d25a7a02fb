# Wake-up latency of the periodic timer (run by hand beside cyclictest: bench/timing/compare.sh).
ka_bench(ka_timer_latency SOURCES timing/KaTimerLatency.cpp DEPS KaTimer ka_platform)
