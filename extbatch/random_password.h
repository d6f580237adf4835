// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Random passwords from the kernel's secure generator.
#pragma once

#include <stdint.h>

#include "extbatch.h"

extern const char PASSWORD_ALPHABET[];
// The run log's message when no password can be made.
extern const char RANDOM_PASSWORD_FAILED[];

// Random bytes come from the kernel's generator, or from its device where
// the system call is missing; never from anything weaker. One fill serves a
// range of 500 random passwords (about 12.4 bytes each). All zero before
// its first fill.
struct RandomPool {
    uint8_t bytes[8192];
    size_t at;
    size_t length;
    bool device_open;  // `device` is the random device, opened at the first need
    int device;
};

// Draws a fresh pool of random bytes; false when no secure source works.
bool start_random_pool(RandomPool &pool);
// Writes RANDOM_PASSWORD_LENGTH characters of PASSWORD_ALPHABET and a
// terminator into `out`, drawing from the pool; false when no secure source
// works.
bool make_random_password(RandomPool &pool, char out[RANDOM_PASSWORD_LENGTH + 1]);

// The alphabet index a random byte stands for, or -1 when it is rejected:
// only the bytes below the largest multiple of the alphabet's length are
// taken, so that every index is drawn as often.
int password_index(uint8_t byte);
