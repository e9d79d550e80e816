# Sanitizers apply to the whole build so that every library and test is instrumented alike.
if(TALLVEX_SANITIZE)
    set(_tallvex_san_flags -fsanitize=${TALLVEX_SANITIZE} -fno-omit-frame-pointer)
    if(TALLVEX_SANITIZE MATCHES "undefined")
        list(APPEND _tallvex_san_flags -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${_tallvex_san_flags})
    add_link_options(${_tallvex_san_flags})
endif()
