ka_test(eom560_test SOURCES robot/Eom560Test.cpp DEPS eom560)
