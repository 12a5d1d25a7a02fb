# The servo runtime libarm3. Its public header is include/runtime/arm3.h;
# arm3Internal.h holds the seams that tests and benchmarks reach for. The
# run's state is one KaServoRuntime; its parts are a class each.
ka_module(arm3 SOURCES
    arm3.cpp               # the plain API
    arm3Arm.cpp            # the arm interface a run builds (a test links its own)
    KaServoRuntime.cpp     # one run: arm, timer, channels, gather queue, texts, watchdog
    KaGatherQueue.cpp      # the samples of a recording on their way to the logger
    KaRuntimeTexts.cpp     # texts written off the servo thread
    KaServoWatchdog.cpp    # the stall monitor
    KaSafeStop.cpp         # the prepared port writes of a stop
    KaRuntimeSignals.cpp   # what the signals that end a program do first
  DEPS KaIPBoardSTG KaServerSocket KaDataInput KaDataOutput KaSocket KaTimer ka_platform Threads::Threads)
target_include_directories(arm3 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
