// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Random passwords from the kernel's secure generator.
#pragma once

#include <stdint.h>

#include "extbatch.h"

extern const char PASSWORD_ALPHABET[];

// Draws a fresh pool of random bytes; false when no secure source works.
bool start_random_pool();
// Writes RANDOM_PASSWORD_LENGTH characters of PASSWORD_ALPHABET and a
// terminator into `out`, drawing from the pool; false when no secure source
// works.
bool make_random_password(char out[RANDOM_PASSWORD_LENGTH + 1]);

// Exposed for tests: the alphabet index a random byte stands for, or -1
// when it is rejected.
int password_index(uint8_t byte);
