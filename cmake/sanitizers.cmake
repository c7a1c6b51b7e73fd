# SPDX-License-Identifier: MIT
set(QO_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(QO_SANITIZE)
    add_compile_options(-fsanitize=${QO_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${QO_SANITIZE})
    # Undefined behaviour ends the run where it happens, as the other sanitizers' reports do.
    if(QO_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
        add_link_options(-fno-sanitize-recover=undefined)
    endif()
endif()
