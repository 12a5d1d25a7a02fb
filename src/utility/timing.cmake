# Timers: the periodic timer and the interrupt-counting timer.
ka_module(KaTimer SOURCES KaTimer.cpp DEPS KaUtility ka_platform)
ka_module(KaITimer SOURCES KaITimer.cpp DEPS ka_platform Threads::Threads)
