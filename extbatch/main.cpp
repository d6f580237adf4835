// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "driver.h"

int main(int argc, char **argv)
{
    return run_extbatch(argc, argv);
}
