// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "export_file.h"

int main()
{
    return run_extexport();
}
