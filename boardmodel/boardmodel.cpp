// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// boardmodel: print the board's model name, derived from the code of up to
// two characters at the very start of the flash card device.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char DEVICE_PATH[] = "/dev/mmcblk0";
static const int NOTHING_READ_CODE = 30;

struct ModelName {
    int code;
    const char *name;
};

static const ModelName MODEL_NAMES[] = {
    {20, "ra4c"},
    {50, "ra7c"},
    {16, "vo3m"},
};
static const char DEFAULT_MODEL_NAME[] = "ra4c";

// False when the text did not all reach standard output.
static bool write_all(const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, text, left);
        if (n <= 0)
            return false;
        text += n;
        left -= (size_t)n;
    }
    return true;
}

// Opens the device without waiting (an open of a FIFO would wait for a
// writer) and keeps it only when it is a block device or, as in tests and
// images, a regular file.
static int open_device()
{
    int fd = open(DEVICE_PATH, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !(S_ISBLK(status.st_mode) || S_ISREG(status.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads like a line read of at most two characters: a line end stops it
// early and stays in the buffer.
static void read_code_text(int fd, char code_text[4])
{
    memset(code_text, 0, 4);
    size_t got = 0;
    while (got < 2) {
        ssize_t n = read(fd, code_text + got, 1);
        if (n <= 0)
            break;
        if (code_text[got++] == '\n')
            break;
    }
}

static int model_code(const char code_text[4])
{
    if (code_text[0] == '\0')
        return NOTHING_READ_CODE;
    return (int)strtol(code_text, nullptr, 10);
}

static const char *model_name(int code)
{
    for (const ModelName &model : MODEL_NAMES)
        if (model.code == code)
            return model.name;
    return DEFAULT_MODEL_NAME;
}

int main()
{
    // A reader that has gone makes the write fail, and with it the run
    // (255), rather than end the program by a signal.
    signal(SIGPIPE, SIG_IGN);
    int fd = open_device();
    if (fd < 0) {
        write_all("open file failed\n");
        return -1;
    }
    char code_text[4];
    read_code_text(fd, code_text);
    close(fd);
    return write_all(model_name(model_code(code_text))) ? 0 : -1;
}
