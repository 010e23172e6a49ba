# cmake -DSOURCE_DIR=<project> -P cmake/CheckLayers.cmake
# Fails when a file of src/<layer>/ (or sim/) includes a header of a layer it
# may not see: the layers point down only.
#
#   app <- links <- stand <- device <- storage <- reports <- printing, export
#       <- verification <- program (the composition root, the only one that
#       sees sim/) <- console, windows (the front ends)
# sim/ (the simulators) sees app, links, stand and device.

set(order app links stand device storage reports printing export verification program console windows)
# What each layer may include besides itself and everything below it in `order`;
# printing and export are side by side and do not see each other.
set(below_app "")
set(below_links app)
set(below_stand app links)
set(below_device app links stand)
set(below_storage app links stand device)
set(below_reports app links stand device storage)
set(below_printing app links stand device storage reports)
set(below_export app links stand device storage reports)
set(below_verification app links stand device storage reports printing export)
set(below_program app links stand device storage reports printing export verification sim)
set(below_console app links stand device storage reports printing export verification program)
set(below_windows app links stand device storage reports printing export verification program)
set(below_sim app links stand device)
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
