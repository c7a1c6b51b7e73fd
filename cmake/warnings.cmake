# SPDX-License-Identifier: MIT
add_library(qo_warnings INTERFACE)
target_compile_options(qo_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(QO_STRICT)
    target_compile_options(qo_warnings INTERFACE -Werror)
endif()
