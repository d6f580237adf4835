// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "random_password.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>

#include "file_io.h"

const char RANDOM_PASSWORD_FAILED[] = "Random password can not be made, please check it.\n";
// A 'j' stands where a 'g' would, in both letter runs.
const char PASSWORD_ALPHABET[] =
    "0123456789abcdefjhijklmnopqrstuvwxyzABCDEFJHIJKLMNOPQRSTUVWXYZ_-*#%@!";
static const int ALPHABET_LENGTH = sizeof PASSWORD_ALPHABET - 1;
// The largest multiple of the alphabet's length that a byte can hold: bytes
// from here on are drawn again, so that every index is equally likely.
static const int ACCEPTED_BYTES = 256 / ALPHABET_LENGTH * ALPHABET_LENGTH;

int password_index(uint8_t byte)
{
    return byte < ACCEPTED_BYTES ? byte % ALPHABET_LENGTH : -1;
}

static bool refill_random_pool(RandomPool &pool)
{
    ssize_t n = io_getrandom(pool.bytes, sizeof pool.bytes);
    if (n < 0 && errno == ENOSYS) {
        if (!pool.device_open) {
            pool.device = io_open(RANDOM_DEVICE, O_RDONLY | O_CLOEXEC);
            pool.device_open = pool.device >= 0;
        }
        n = !pool.device_open ? -1 : io_read(pool.device, pool.bytes, sizeof pool.bytes);
    }
    pool.at = 0;
    pool.length = n > 0 ? (size_t)n : 0;
    return n > 0;
}

bool start_random_pool(RandomPool &pool)
{
    pool.at = pool.length = 0;
    return refill_random_pool(pool);
}

bool make_random_password(RandomPool &pool, char out[RANDOM_PASSWORD_LENGTH + 1])
{
    int filled = 0;
    while (filled < RANDOM_PASSWORD_LENGTH) {
        if (pool.at == pool.length && !refill_random_pool(pool))
            return false;
        int index = password_index(pool.bytes[pool.at++]);
        if (index >= 0)
            out[filled++] = PASSWORD_ALPHABET[index];
    }
    out[filled] = '\0';
    return true;
}
