# Precompiled headers (ZR3_PCH, on in the builds of scripts/setup.sh --ci,
# scripts/test.sh --sanitize/--tsan and scripts/fuzz.sh): every C++ target
# precompiles cmake/pch/std.h, the GoogleTest programs also gtest.h, and
# targets that use Qt Widgets or Qt Gui the Qt headers. Chosen by what a
# target links, so new targets need no edit.
#
# Each header set is compiled once, by a small host target of its own, and
# every target of that set reuses it: compiling it per target took longer
# than it saved. The host links only what gives the headers their flags (Qt's
# definitions and position-independent code, GoogleTest's definition), none of
# our definitions, so the header means the same in every user; the sets are
# split by Qt module for that reason too.

# Every target linked into <target>, transitively, appended to ${out}.
function(_zr3_link_closure target out)
  set(seen ${${out}})
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${target} ${prop})
    if(NOT libs)
      continue()
    endif()
    foreach(lib ${libs})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      # Imported targets of another folder (GTest in tests/) are not
      # targets here; their names still count.
      if(TARGET ${lib})
        get_target_property(alias ${lib} ALIASED_TARGET)
        if(alias)
          set(lib ${alias})
        endif()
      endif()
      if(NOT lib IN_LIST seen)
        list(APPEND seen ${lib})
        if(TARGET ${lib})
          _zr3_link_closure(${lib} seen)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_zr3_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _zr3_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zr3_precompile_all)
  set(pch ${PROJECT_SOURCE_DIR}/cmake/pch)
  _zr3_targets_in(${PROJECT_SOURCE_DIR} targets)
  set(hosts "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # The headers are C++; a target with C sources keeps its own headers.
    get_target_property(srcs ${t} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.c$")
    if(srcs)
      continue()
    endif()
    set(closure "")
    _zr3_link_closure(${t} closure)
    set(kind std)
    set(headers ${pch}/std.h)
    set(libs "")
    if("Qt6::Widgets" IN_LIST closure)
      string(APPEND kind _qtwidgets)
      list(APPEND headers ${pch}/qtwidgets.h)
      list(APPEND libs Qt6::Widgets)
    elseif("Qt6::Gui" IN_LIST closure)
      string(APPEND kind _qtgui)
      list(APPEND headers ${pch}/qtgui.h)
      list(APPEND libs Qt6::Gui)
    elseif("Qt6::Core" IN_LIST closure)
      # No Qt header worth it, but Qt's compile options.
      string(APPEND kind _qtcore)
      list(APPEND libs Qt6::Core)
    endif()
    if("GTest::gtest_main" IN_LIST closure)
      if(NOT TARGET GTest::gtest)
        find_package(GTest REQUIRED)
      endif()
      string(APPEND kind _gtest)
      list(APPEND headers ${pch}/gtest.h)
      list(APPEND libs GTest::gtest)
    endif()
    set(host zr3_pch_${kind})
    if(NOT host IN_LIST hosts)
      list(APPEND hosts ${host})
      add_library(${host} STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
      target_link_libraries(${host} PRIVATE ${libs})
      target_precompile_headers(${host} PRIVATE ${headers})
      set_target_properties(${host} PROPERTIES EXCLUDE_FROM_ALL ON AUTOMOC OFF)
    endif()
    target_precompile_headers(${t} REUSE_FROM ${host})
  endforeach()
endfunction()
