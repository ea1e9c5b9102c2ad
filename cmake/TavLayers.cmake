# Layers: each folder of a library is a static library of its own that lists, with USES, the
# libraries it may use. The link graph is the layer table: an include of a file owned by a library
# that is not below in that graph fails the "LayerIncludes" test (scripts/check-layers).
#
#   tav_layer(NAME name PART part [PUBLIC] [USES target ...] [EXCLUDE file ...])
#     A library of the current folder's sources (sub-folders with a CMakeLists.txt of their own are
#     theirs). PART names the shipped library whose internal library gathers it (tavcore_impl,
#     zeapi_impl, hub_impl); USES is linked PUBLIC: layers below, external libraries, the schema.
#     A folder holding headers only becomes an INTERFACE library. PUBLIC marks the part's face: the
#     only layers of the part that layers of another part may include, whatever they link.
#
#   tav_part(NAME name)
#     The internal library of a shipped library: an INTERFACE library over every layer declared with
#     PART name. Tests that need the whole of it link it; tav_shared_wrapper links its layers whole.

function(tav_layer)
  cmake_parse_arguments(L "PUBLIC" "NAME;PART" "USES;EXCLUDE" ${ARGN})
  if(NOT L_NAME OR NOT L_PART)
    message(FATAL_ERROR "tav_layer needs NAME and PART")
  endif()
  tav_folder_sources(_all EXCLUDE ${L_EXCLUDE})
  set(_compiled ${_all})
  list(FILTER _compiled INCLUDE REGEX "\\.(cpp|cc|c)$")

  if(_compiled)
    tav_unity_sources(${L_NAME} _batched ${_all})
    add_library(${L_NAME} STATIC ${_batched})
    tav_unity_target(${L_NAME})
    set(_scope PUBLIC)
  else()
    add_library(${L_NAME} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(${L_NAME} ${_scope} ${PROJECT_SOURCE_DIR})
  if(L_USES)
    target_link_libraries(${L_NAME} ${_scope} ${L_USES})
  endif()
  set(_face "")
  if(L_PUBLIC)
    set(_face public)
  endif()
  set_target_properties(${L_NAME} PROPERTIES TAV_LAYER_FILES "${_all}" TAV_LAYER_USES "${L_USES}"
                        TAV_LAYER_PART ${L_PART} TAV_LAYER_FACE "${_face}")
  set_property(GLOBAL APPEND PROPERTY TAV_PART_${L_PART} ${L_NAME})
  set_property(GLOBAL APPEND PROPERTY TAV_LAYERS ${L_NAME})
endfunction()

# Compile options and libraries a layer adds beyond its USES use the layer's own scope.
function(tav_layer_link name)
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

function(tav_part)
  cmake_parse_arguments(P "" "NAME" "" ${ARGN})
  add_library(${P_NAME} INTERFACE)
  set_property(GLOBAL APPEND PROPERTY TAV_PARTS ${P_NAME})
endfunction()

# Called once the whole tree is read: fills each part with its layers and writes the layer table
# the include check reads (one line per library: name, what it uses, the files it owns, the part it
# belongs to and "public" for a part's face).
function(_tav_finish_layers)
  get_property(_parts GLOBAL PROPERTY TAV_PARTS)
  foreach(_part IN LISTS _parts)
    get_property(_layers GLOBAL PROPERTY TAV_PART_${_part})
    target_link_libraries(${_part} INTERFACE ${_layers})
    set_target_properties(${_part} PROPERTIES TAV_LAYER_USES "${_layers}" TAV_LAYER_PART ${_part})
  endforeach()

  # A shared wrapper of a part takes every object of every layer.
  get_property(_wrappers GLOBAL PROPERTY TAV_WRAPPERS)
  foreach(_wrapper IN LISTS _wrappers)
    get_target_property(_part ${_wrapper} TAV_WRAPS)
    get_property(_layers GLOBAL PROPERTY TAV_PART_${_part})
    tav_wrap_objects(${_wrapper} ${_layers})
  endforeach()

  # Every library reachable from a layer: layers own their files, other libraries of this tree own
  # their folder, outside libraries own nothing here.
  get_property(_todo GLOBAL PROPERTY TAV_LAYERS)
  set(_seen)
  set(_lines)
  while(_todo)
    list(POP_FRONT _todo _name)
    if(_name IN_LIST _seen OR NOT TARGET ${_name})
      continue()
    endif()
    list(APPEND _seen ${_name})
    get_target_property(_imported ${_name} IMPORTED)
    if(_imported)
      continue()
    endif()
    get_target_property(_alias ${_name} ALIASED_TARGET)
    if(_alias)
      list(APPEND _todo ${_alias})
      continue()
    endif()
    get_target_property(_uses ${_name} TAV_LAYER_USES)
    if(NOT _uses)
      # A library not declared as a layer: what it hands on to its users.
      get_target_property(_uses ${_name} INTERFACE_LINK_LIBRARIES)
      if(NOT _uses)
        set(_uses)
      endif()
    endif()
    set(_targets)
    foreach(_use IN LISTS _uses)
      if(TARGET ${_use})
        list(APPEND _targets ${_use})
      endif()
    endforeach()
    list(APPEND _todo ${_targets})
    get_target_property(_files ${_name} TAV_LAYER_FILES)
    if(NOT _files)
      get_target_property(_dir ${_name} SOURCE_DIR)
      set(_files "DIR:${_dir}")
    endif()
    # A shared wrapper belongs to the part it wraps.
    get_target_property(_part ${_name} TAV_LAYER_PART)
    if(NOT _part)
      get_target_property(_part ${_name} TAV_WRAPS)
    endif()
    if(NOT _part)
      set(_part "")
    endif()
    get_target_property(_face ${_name} TAV_LAYER_FACE)
    if(NOT _face)
      set(_face "")
    endif()
    string(REPLACE ";" " " _targets "${_targets}")
    string(REPLACE ";" " " _files "${_files}")
    string(APPEND _lines "${_name}|${_targets}|${_files}|${_part}|${_face}\n")
  endwhile()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/layers.txt CONTENT "${_lines}")
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tav_finish_layers)
