# Read by ctest (a test include file of each test program, written by talvora_test): one
# ctest test per suite of the program, each running that suite in a process of its own. A
# process per test started the program, its sanitizer runtime and its fixtures' servers
# again for every test, most of the tests' time in a sanitizer tree.
# Set by the including file: _exe (the program), _name (the target), _dir (where it runs),
# _props (the tests' properties, as name;values...;name;values...).
if(NOT EXISTS "${_exe}")
  # Reported as a failing test, not left out without a word.
  add_test("${_name}_NOT_BUILT" "${_name}_NOT_BUILT")
  return()
endif()

# The suites are listed again only when the program is newer than the list.
set(_list "${_exe}.suites")
if(NOT EXISTS "${_list}" OR "${_exe}" IS_NEWER_THAN "${_list}")
  execute_process(COMMAND "${_exe}" --gtest_list_tests
    WORKING_DIRECTORY "${_dir}" TIMEOUT 60
    OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(WARNING "${_exe} --gtest_list_tests failed (${_rc}): ${_err}")
    add_test("${_name}_NOT_LISTED" "${_name}_NOT_LISTED")
    return()
  endif()
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_suites "")
  foreach(_line IN LISTS _lines)
    # A suite's line is its name and a dot at the start, then perhaps "  # TypeParam = ...".
    if(_line MATCHES "^([^ #][^ ]*)\\.( |$)")
      list(APPEND _suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _suites)
  file(WRITE "${_list}" "${_suites}")
endif()
file(READ "${_list}" _suites)

foreach(_suite IN LISTS _suites)
  add_test("${_suite}" "${_exe}" "--gtest_filter=${_suite}.*")
  set_tests_properties("${_suite}" PROPERTIES WORKING_DIRECTORY "${_dir}" SKIP_RETURN_CODE 77)
  # Each property with all its values: a list-valued one (ENVIRONMENT, RESOURCE_LOCK) is one
  # argument.
  set(_key "")
  set(_values "")
  foreach(_item IN LISTS _props)
    if(_item MATCHES "^[A-Z_]+$")
      if(_key)
        set_tests_properties("${_suite}" PROPERTIES "${_key}" "${_values}")
      endif()
      set(_key "${_item}")
      set(_values "")
    else()
      list(APPEND _values "${_item}")
    endif()
  endforeach()
  if(_key)
    set_tests_properties("${_suite}" PROPERTIES "${_key}" "${_values}")
  endif()
endforeach()
