ka_module(eom560 SOURCES eom560.cpp DEPS KaMatrix6 KaMatrix3 KaVector6 KaVector3)

ka_module(KaPuma560 SOURCES KaPuma560.cpp DEPS KaJointIntegrator KaRobot KaVector6)
# Hardware branch (choice 0): once the TRC arm interface exists, link it and
# define KA_PUMA560_TRC here:
#   target_link_libraries(KaPuma560 PUBLIC KaIPBoardTRC)
#   target_compile_definitions(KaPuma560 PRIVATE KA_PUMA560_TRC)
# Until then a KaPuma560 built with choice 0 reports it and stops.
