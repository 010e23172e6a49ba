# cmake -DSOURCE_DIR=<project> -P cmake/CheckLayers.cmake
# Fails when a file of src/<layer>/ (or sim/) includes a header of a layer it
# may not see: the layers point down only.
#
#   app <- model <- links <- devices <- stand, device (the live devices)
#   model, links <- storage <- reports <- printing, export
#   all of them <- verification <- program (the composition root, the only
#       one that sees sim/) <- console, windows (the front ends)
# sim/ (the simulators) sees app, model and links.

set(order app model links devices stand device storage reports printing export verification
          program console windows)
# What each layer may include besides itself. Siblings (stand and device,
# printing and export) do not see each other; storage and what builds on it
# never see the live devices.
set(below_app "")
set(below_model app)
set(below_links app model)
set(below_devices app model links)
set(below_stand app model links devices)
set(below_device app model links devices)
set(below_storage app model links)
set(below_reports app model links storage)
set(below_printing app model links storage reports)
set(below_export app model links storage reports)
set(below_verification app model links devices stand device storage reports printing export)
set(below_program ${below_verification} verification sim)
set(below_console ${below_verification} verification program)
set(below_windows ${below_verification} verification program)
set(below_sim app model links)
set(known ${order} sim)

set(violations "")
foreach(layer ${order} sim)
  if(layer STREQUAL "sim")
    set(dir ${SOURCE_DIR}/sim)
  else()
    set(dir ${SOURCE_DIR}/src/${layer})
  endif()
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
  set(allowed ${layer} ${below_${layer}})
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" target "${line}")
      list(FIND known ${target} isLayer)
      if(isLayer EQUAL -1)
        continue()
      endif()
      list(FIND allowed ${target} ok)
      if(ok EQUAL -1)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        list(APPEND violations "${rel}: ${line} (${layer} may not include ${target}/)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Upward includes:\n${text}")
endif()
message(STATUS "Layers point down only.")
