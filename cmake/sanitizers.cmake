# SPDX-License-Identifier: MIT
set(QO_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(QO_SANITIZE)
    add_compile_options(-fsanitize=${QO_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${QO_SANITIZE})
endif()
