# The warnings every build of the program and its tests shows. They stay warnings by default
# (a newer compiler on a user's machine must not break the build); ZELK_WERROR, which
# scripts/test sets, makes them errors.
add_compile_options(-Wall -Wextra -Wsuggest-override -Wmissing-declarations -Wformat=2 -Wimplicit-fallthrough)
if(ZELK_WERROR)
  add_compile_options(-Werror)
endif()
