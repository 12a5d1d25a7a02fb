# listcheck: self-check of the containers with int items.
add_executable(listcheck listcheck.cpp)
target_link_libraries(listcheck PRIVATE KaHashTableImpl KaLinkedListImpl KaBitmap)
install(TARGETS listcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
