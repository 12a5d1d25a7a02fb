# The companion programs of a control program: the logger and the console.

# The logger's own direct MAT-file writer, kept out of the class library.
add_library(gather_writer STATIC KaMatlab.cpp)
target_include_directories(gather_writer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(gather_writer PUBLIC KaAtomicFile)

add_executable(gather gather.cpp KaGatherLogger.cpp KaGatherRecording.cpp KaGatherChannel.cpp)
target_link_libraries(gather PRIVATE gather_writer KaServerSocket KaDataInput KaDataOutput)

add_executable(user user.cpp)
target_link_libraries(user PRIVATE KaSocket KaDataInput KaDataOutput KaUtility)

install(TARGETS gather user RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
