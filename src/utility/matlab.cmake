# Files that appear whole or not at all, and the buffered MAT-file writer a
# control program records with.
ka_module(KaAtomicFile SOURCES KaAtomicFile.cpp)
ka_module(KaMatlab SOURCES KaMatlab.cpp DEPS KaAtomicFile)
