# matcheck: prints products, inverses and solutions of the matrix library.
add_executable(matcheck matcheck.cpp)
target_link_libraries(matcheck PRIVATE KaTransform KaQuaternion KaMatrix6 KaVector6 KaMatrix3 KaVector3)
install(TARGETS matcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
