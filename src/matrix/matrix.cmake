# The matrix library: one module per class.
ka_module(KaVector3 SOURCES KaVector3.cpp)
ka_module(KaMatrix3 SOURCES KaMatrix3.cpp DEPS KaVector3)
ka_module(KaVector6 SOURCES KaVector6.cpp DEPS KaVector3 KaMatrix3)
ka_module(KaMatrix6 SOURCES KaMatrix6.cpp DEPS KaMatrix3 KaVector6)
ka_module(KaQuaternion SOURCES KaQuaternion.cpp DEPS KaMatrix3 KaVector3)
ka_module(KaTransform SOURCES KaTransform.cpp DEPS KaQuaternion KaMatrix6 KaVector6)
