// SPDX-License-Identifier: MIT
#include "qo_tray_lib/lib.h"

int main(int argc, char** argv) { return qo_tray_lib::lib::run(argc, argv); }
