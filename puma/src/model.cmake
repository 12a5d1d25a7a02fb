ka_module(eom560 SOURCES eom560.cpp DEPS KaMatrix6 KaMatrix3 KaVector6 KaVector3)

ka_module(KaPuma560 SOURCES KaPuma560.cpp DEPS KaJointIntegrator KaRobot KaVector6)

# On hardware (choice 0) the facade drives the arm through the TRC arm interface.
target_link_libraries(KaPuma560 PUBLIC KaIPBoardTRC)
