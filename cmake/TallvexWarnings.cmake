# Every target of ours links this to get the same warning level.
add_library(tallvex_warnings INTERFACE)
target_compile_options(tallvex_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(TALLVEX_WERROR)
    target_compile_options(tallvex_warnings INTERFACE -Werror)
endif()
