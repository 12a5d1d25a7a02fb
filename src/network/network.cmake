# Message transport: TCP stream sockets and framed, typed messages.

# The header and item codecs every reader and writer of messages shares
# (KaWireFormat.h, included as "KaWireFormat.h"). Private to the build: its
# include directory is not installed.
add_library(ka_wire_format INTERFACE)
target_include_directories(ka_wire_format INTERFACE $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
install(TARGETS ka_wire_format EXPORT KaPumaTargets)

ka_module(KaSocket SOURCES KaSocket.cpp)
ka_module(KaServerSocket SOURCES KaServerSocket.cpp DEPS KaSocket)
ka_module(KaDataOutput SOURCES KaDataOutput.cpp DEPS KaSocket)
target_link_libraries(KaDataOutput PRIVATE ka_wire_format)
ka_module(KaDataInput SOURCES KaDataInput.cpp DEPS KaSocket)
target_link_libraries(KaDataInput PRIVATE ka_wire_format)
