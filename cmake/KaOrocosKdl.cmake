# The kinematics and dynamics library as one imported target, orocos-kdl,
# carrying its library, its headers and Eigen's. Releases of its package that
# export that target are used as they are; older ones (Debian's among them)
# set only orocos_kdl_LIBRARIES and orocos_kdl_INCLUDE_DIRS, and the target is
# made here from what they installed.
#
# Included after find_package(orocos_kdl) and find_package(Eigen3 NO_MODULE),
# by the build and by the installed package's configuration.
if(NOT TARGET orocos-kdl)
  get_filename_component(_ka_kdl_prefix "${orocos_kdl_DIR}/../../.." ABSOLUTE)
  find_library(KA_OROCOS_KDL_LIBRARY NAMES orocos-kdl
    HINTS "${orocos_kdl_DIR}/../.." "${_ka_kdl_prefix}/lib")
  find_path(KA_OROCOS_KDL_INCLUDE_DIR kdl/chain.hpp
    HINTS "${_ka_kdl_prefix}/include" "${_ka_kdl_prefix}/../include")
  if(NOT KA_OROCOS_KDL_LIBRARY OR NOT KA_OROCOS_KDL_INCLUDE_DIR)
    message(FATAL_ERROR "the kinematics and dynamics library (orocos-kdl) was not found whole: "
      "library ${KA_OROCOS_KDL_LIBRARY}, headers ${KA_OROCOS_KDL_INCLUDE_DIR}")
  endif()
  add_library(orocos-kdl UNKNOWN IMPORTED)
  set_target_properties(orocos-kdl PROPERTIES
    IMPORTED_LOCATION "${KA_OROCOS_KDL_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${KA_OROCOS_KDL_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES Eigen3::Eigen)
  unset(_ka_kdl_prefix)
endif()
