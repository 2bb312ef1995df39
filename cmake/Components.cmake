# Component helpers.
#
# zorvel_component(NAME DIR folder [DEPS other...]) makes the object library
# zorvel_<NAME> from every .cpp below the folder (globbed, so new files need no
# CMake edit). A folder may hold a `sources.cmake` that sets
# ZORVEL_EXTRA_SOURCES (generated parsers and the like) and may add
# ZORVEL_EXTRA_LIBS and ZORVEL_EXTRA_OPTIONS (compile options of the whole
# component). A component without sources becomes an interface target.
#
# zorvel_link_components(TARGET comp...) links a target with the named
# components and everything they depend on, so a test of one subsystem builds
# only what it needs.

set(ZORVEL_COMPONENTS "" CACHE INTERNAL "")

function(zorvel_component name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${ARG_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(ZORVEL_EXTRA_SOURCES "")
  set(ZORVEL_EXTRA_LIBS "")
  set(ZORVEL_EXTRA_OPTIONS "")
  if(EXISTS ${dir}/sources.cmake)
    include(${dir}/sources.cmake)
  endif()
  list(APPEND sources ${ZORVEL_EXTRA_SOURCES})
  set(target zorvel_${name})
  if(sources)
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC
      Boost::boost Boost::program_options LibXml2::LibXml2 PkgConfig::XXHASH PkgConfig::FFI
      ${LIBLINEAR_LIBRARY} ${CMAKE_DL_LIBS} ${ZORVEL_EXTRA_LIBS})
    target_include_directories(${target} PUBLIC ${LIBLINEAR_INCLUDE_DIR})
    target_compile_options(${target} PRIVATE ${ZORVEL_EXTRA_OPTIONS})
    set_property(GLOBAL PROPERTY ZORVEL_HAS_OBJECTS_${name} TRUE)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
  set_property(GLOBAL PROPERTY ZORVEL_DEPS_${name} ${ARG_DEPS})
  set(all ${ZORVEL_COMPONENTS})
  list(APPEND all ${name})
  set(ZORVEL_COMPONENTS ${all} CACHE INTERNAL "")
endfunction()

# Closure of a component list over DEPS, in build order.
function(zorvel_component_closure out)
  set(result "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo c)
    if(NOT c IN_LIST result)
      list(APPEND result ${c})
      get_property(deps GLOBAL PROPERTY ZORVEL_DEPS_${c})
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(ordered "")
  foreach(c ${ZORVEL_COMPONENTS})
    if(c IN_LIST result)
      list(APPEND ordered ${c})
    endif()
  endforeach()
  set(${out} ${ordered} PARENT_SCOPE)
endfunction()

function(zorvel_link_components target)
  zorvel_component_closure(comps ${ARGN})
  foreach(c ${comps})
    target_link_libraries(${target} PRIVATE zorvel_${c})
  endforeach()
endfunction()

function(zorvel_internal_library name)
  set(objects "")
  set(libs "")
  foreach(c ${ZORVEL_COMPONENTS})
    get_property(has GLOBAL PROPERTY ZORVEL_HAS_OBJECTS_${c})
    if(has)
      list(APPEND objects $<TARGET_OBJECTS:zorvel_${c}>)
      list(APPEND libs zorvel_${c})
    endif()
  endforeach()
  if(NOT objects)
    file(WRITE ${CMAKE_BINARY_DIR}/generated/empty.cpp "")
    set(objects ${CMAKE_BINARY_DIR}/generated/empty.cpp)
  endif()
  add_library(${name} STATIC ${objects})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  foreach(l ${libs})
    # Usage requirements (include paths, outside libraries) without linking the objects twice.
    target_link_libraries(${name} PUBLIC $<BUILD_INTERFACE:$<TARGET_PROPERTY:${l},INTERFACE_LINK_LIBRARIES>>)
    target_include_directories(${name} PUBLIC $<TARGET_PROPERTY:${l},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_link_libraries(${name} PUBLIC Boost::boost Boost::program_options LibXml2::LibXml2
    PkgConfig::XXHASH PkgConfig::FFI ${LIBLINEAR_LIBRARY} ${CMAKE_DL_LIBS})
endfunction()
