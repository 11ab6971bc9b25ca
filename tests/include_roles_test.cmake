# Each include role compiles the headers it may include and fails, for want of the file, on
# those it may not. Run by ctest: cmake -DCOMPILER=... -DROLE_<role>=dir,dir -P this file.
set(cases
  # role     header                                  found
  "core      src/base/url.h                          yes"
  "core      platform/random.h                       yes"
  "core      platform/common/instance_message.h      yes"
  "core      settings_config.h                       yes"
  "core      platform/gtk/random.h                   no"
  "core      platform/win32/random.h                 no"
  "common    platform/random.h                       yes"
  "common    platform/common/main_thread_handover.h  yes"
  "common    src/base/url.h                          no"
  "common    platform/gtk/random.h                   no"
  "backend   platform/random.h                       yes"
  "backend   platform/common/instance_message.h      yes"
  "backend   platform/gtk/random.h                   yes"
  "backend   src/base/url.h                          no"
  "backend   src/launch/launch.h                     no")

file(WRITE ${WORK_DIR}/include_roles_empty.cpp "")
set(failures "")
foreach(case ${cases})
  string(REGEX REPLACE " +" ";" fields "${case}")
  list(GET fields 0 role)
  list(GET fields 1 header)
  list(GET fields 2 expected)
  string(REPLACE "," ";" dirs "${ROLE_${role}}")
  set(flags "")
  foreach(dir ${dirs})
    list(APPEND flags "-I${dir}")
  endforeach()
  # -include looks in the working folder first: it is one without src/ or platform/.
  execute_process(COMMAND ${COMPILER} -std=c++23 -fsyntax-only ${flags} -include ${header}
                          ${WORK_DIR}/include_roles_empty.cpp
    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${header}: No such file or directory" missing)
  if(expected STREQUAL "yes" AND NOT result EQUAL 0)
    string(APPEND failures "${role} cannot include ${header}:\n${out}\n")
  elseif(expected STREQUAL "no" AND missing EQUAL -1)
    string(APPEND failures "${role} can include ${header} (or fails otherwise):\n${out}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
