# cmake -DSOURCE_DIR=<project> [-DQT_WIDGETS_DIR=<.../QtWidgets>] -P cmake/CheckLayers.cmake
# Fails when a file of src/<layer>/ (or sim/) includes a header of a layer it
# may not see (the layers point down only), or a Qt Widgets header outside
# src/windows/.
#
#   app <- model <- links <- devices <- stand, device (the live devices)
#   app <- model <- storage <- reports <- printing, export
#   all of them <- verification <- program (the composition root, the only
#       one that sees sim/) <- console, windows (the front ends)
# sim/ (the simulators) sees app, model and links.
#
# An include is resolved the way the compiler finds it: "..." first beside the
# including file (so "../device/X.h" counts), then against src/ and the
# project folder (sim/); <...> against src/ and the project folder. One that
# resolves to no file is taken by its first folder name.
#
# QT_WIDGETS_DIR: the Qt Widgets include folder; every header in it is a
# widget header. Without it a list of the common ones is used.

set(order app model links devices stand device storage reports printing export verification
          program console windows)
# What each layer may include besides itself. Siblings (stand and device,
# printing and export) do not see each other; storage and what builds on it
# need only the data model: they see neither the links nor the live devices.
set(below_app "")
set(below_model app)
set(below_links app model)
set(below_devices app model links)
set(below_stand app model links devices)
set(below_device app model links devices)
set(below_storage app model)
set(below_reports app model storage)
set(below_printing app model storage reports)
set(below_export app model storage reports)
set(below_verification app model links devices stand device storage reports printing export)
set(below_program ${below_verification} verification sim)
set(below_console ${below_verification} verification program)
set(below_windows ${below_verification} verification program)
set(below_sim app model links)
set(known ${order} sim)

set(widget_headers "")
if(QT_WIDGETS_DIR AND IS_DIRECTORY "${QT_WIDGETS_DIR}")
  file(GLOB widget_paths "${QT_WIDGETS_DIR}/*")
  foreach(p ${widget_paths})
    get_filename_component(n "${p}" NAME)
    list(APPEND widget_headers "${n}")
  endforeach()
endif()
if(NOT widget_headers)
  set(widget_headers
      QAbstractButton QAbstractItemView QAbstractScrollArea QAction QApplication QBoxLayout
      QButtonGroup QCheckBox QComboBox QDialog QDialogButtonBox QDockWidget QFileDialog QFormLayout
      QFrame QGridLayout QGroupBox QHBoxLayout QHeaderView QInputDialog QLabel QLayout QLineEdit
      QListView QListWidget QMainWindow QMenu QMenuBar QMessageBox QPlainTextEdit QProgressBar
      QProgressDialog QPushButton QRadioButton QScrollArea QSpinBox QSplitter QStackedWidget
      QStatusBar QStyle QTabWidget QTableView QTableWidget QTextEdit QToolBar QToolButton
      QTreeView QTreeWidget QVBoxLayout QWidget)
endif()

# The layer of a path relative to SOURCE_DIR, or "".
function(layer_of rel out)
  set(result "")
  if(rel MATCHES "^src/([a-z]+)/")
    set(result ${CMAKE_MATCH_1})
  elseif(rel MATCHES "^sim/")
    set(result sim)
  endif()
  list(FIND known "${result}" i)
  if(i EQUAL -1)
    set(result "")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The layer the include `spelled` of file `from` reaches, or "".
function(resolve from spelled quoted out)
  get_filename_component(here "${from}" DIRECTORY)
  set(candidates "")
  if(quoted)
    list(APPEND candidates "${here}/${spelled}")
  endif()
  list(APPEND candidates "${SOURCE_DIR}/src/${spelled}" "${SOURCE_DIR}/${spelled}")
  foreach(c ${candidates})
    if(EXISTS "${c}" AND NOT IS_DIRECTORY "${c}")
      get_filename_component(abs "${c}" ABSOLUTE)
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${abs}")
      layer_of("${rel}" layer)
      set(${out} "${layer}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(quoted AND spelled MATCHES "^\\.\\.?/")
    get_filename_component(abs "${here}/${spelled}" ABSOLUTE)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${abs}")
    layer_of("${rel}" layer)
    set(${out} "${layer}" PARENT_SCOPE)
    return()
  endif()
  set(layer "")
  if(spelled MATCHES "^([a-z]+)/")
    set(layer ${CMAKE_MATCH_1})
    list(FIND known ${layer} i)
    if(i EQUAL -1)
      set(layer "")
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(layer ${known})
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
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*" "\\1" open "${line}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*" "\\2" spelled "${line}")
      set(quoted FALSE)
      if(open STREQUAL "\"")
        set(quoted TRUE)
      endif()
      string(STRIP "${line}" shown)
      if(NOT layer STREQUAL "windows")
        get_filename_component(name "${spelled}" NAME)
        list(FIND widget_headers "${name}" isWidget)
        if(spelled MATCHES "^QtWidgets(/|$)" OR NOT isWidget EQUAL -1)
          list(APPEND violations "${rel}: ${shown} (Qt Widgets only in windows/)")
          continue()
        endif()
      endif()
      resolve("${f}" "${spelled}" ${quoted} target)
      if(target STREQUAL "")
        continue()
      endif()
      list(FIND allowed ${target} ok)
      if(ok EQUAL -1)
        list(APPEND violations "${rel}: ${shown} (${layer} may not include ${target}/)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Refused includes:\n${text}")
endif()
message(STATUS "Layers point down only.")
