# Message transport: TCP stream sockets and framed, typed messages.
ka_module(KaSocket SOURCES KaSocket.cpp)
ka_module(KaServerSocket SOURCES KaServerSocket.cpp DEPS KaSocket)
ka_module(KaDataOutput SOURCES KaDataOutput.cpp DEPS KaSocket)
ka_module(KaDataInput SOURCES KaDataInput.cpp DEPS KaSocket)
