# The message-class family (network/unitMsg.h): AMsg, CMsg and CMappedMsg, one
# object module over the shared frame header and item codecs.
ka_module(unitMsg SOURCES AMsg.cpp CMsg.cpp CMappedMsg.cpp)
target_link_libraries(unitMsg PRIVATE ka_wire_format)
