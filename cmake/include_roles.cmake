# Include folders by role. Every include is written from the source root ("src/...",
# "platform/..."), and each target compiles with the folders of its role only, so that an
# include across the seam between the core and the backends does not compile:
#   core      src/, the facility headers of platform/ and platform/common/, the generated headers
#   common    the facility headers of platform/ and platform/common/
#   backend   platform/ (its facility headers, platform/common/ and the backends), not src/
#   tree      the whole source tree: tests, tools and benchmarks
# The folders are made at configure time under the build tree, of links into the source tree;
# adding or removing a facility header configures again.
set(ZELK_ROLES_DIR ${CMAKE_BINARY_DIR}/include-roles)
# Links only: what they point to stays.
file(REMOVE_RECURSE ${ZELK_ROLES_DIR})
file(MAKE_DIRECTORY ${ZELK_ROLES_DIR}/core ${ZELK_ROLES_DIR}/facilities/platform ${ZELK_ROLES_DIR}/backend)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src ${ZELK_ROLES_DIR}/core/src SYMBOLIC)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform ${ZELK_ROLES_DIR}/backend/platform SYMBOLIC)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/common ${ZELK_ROLES_DIR}/facilities/platform/common SYMBOLIC)
file(GLOB ZELK_FACILITY_HEADERS CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/platform
  ${CMAKE_SOURCE_DIR}/platform/*.h)
foreach(header ${ZELK_FACILITY_HEADERS})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/${header} ${ZELK_ROLES_DIR}/facilities/platform/${header} SYMBOLIC)
endforeach()

set(ZELK_ROLE_INCLUDES_core ${ZELK_ROLES_DIR}/core ${ZELK_ROLES_DIR}/facilities ${GENERATED_DIR})
set(ZELK_ROLE_INCLUDES_common ${ZELK_ROLES_DIR}/facilities)
set(ZELK_ROLE_INCLUDES_backend ${ZELK_ROLES_DIR}/backend)
set(ZELK_ROLE_INCLUDES_tree ${CMAKE_SOURCE_DIR})

# The include folders `target` compiles with, for its own sources only (not passed on to what
# links it, which has a role of its own).
function(zelk_include_role target role)
  if(NOT DEFINED ZELK_ROLE_INCLUDES_${role})
    message(FATAL_ERROR "no include role \"${role}\"")
  endif()
  target_include_directories(${target} PRIVATE ${ZELK_ROLE_INCLUDES_${role}})
endfunction()
