# Clock utilities: every clock read, period request and sleep goes through kaClock().
ka_module(KaUtility SOURCES KaUtility.cpp DEPS ka_platform)
