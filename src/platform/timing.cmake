# Periodic tick sources on the host, and the real-time set-up of servo programs.
target_sources(ka_platform PRIVATE KaHostTickSource.cpp KaRealtime.cpp)
