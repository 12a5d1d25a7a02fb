# Installs the current build into a scratch prefix and builds a control
# program outside the tree against it.
if(KA_SANITIZE)
  set(_ka_consumer_flags "-fsanitize=address,undefined -fno-omit-frame-pointer")
else()
  set(_ka_consumer_flags "")
endif()
add_test(NAME install.consumer
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/check_install.sh
    ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/install/consumer ${CMAKE_CXX_COMPILER} "${_ka_consumer_flags}")
set_tests_properties(install.consumer PROPERTIES TIMEOUT 120)
