# armview: the arm live in a web browser (3D view, plots, status), read from
# the telemetry ring and served on the loopback address. The web server is
# Boost.Beast (header-only); the page's browser libraries (three.js, uPlot)
# are installed into armview/node_modules by scripts/setup-web.sh and served
# from there.
find_package(Boost 1.70 REQUIRED)
add_executable(armview
  armview/armview.cpp
  armview/KaArmViewFeed.cpp
  armview/KaArmViewServer.cpp
  armview/KaArmViewHttpSession.cpp
  armview/KaArmViewSocketSession.cpp)
target_link_libraries(armview PRIVATE KaTelemetryReader Boost::headers Threads::Threads)
target_compile_definitions(armview PRIVATE
  KA_ARMVIEW_WEB_DIR="${CMAKE_CURRENT_SOURCE_DIR}/armview/web"
  KA_ARMVIEW_LIB_DIR="${CMAKE_CURRENT_SOURCE_DIR}/armview/node_modules")
# Under the sanitizers GCC inlines Beast's parser far enough to report a
# boost::optional in it as maybe uninitialised; it is not.
if(KA_SANITIZE)
  target_compile_options(armview PRIVATE -Wno-maybe-uninitialized)
endif()
