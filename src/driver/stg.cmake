# The ServoToGo board driver.
ka_module(ServoToGo SOURCES ServoToGo.cpp DEPS ka_platform)
