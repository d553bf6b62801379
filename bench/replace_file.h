/* How both C yardsticks put their file on disk, as the tools replace theirs: a temporary file
 * beside it, written in one go and synced, renamed over the old file, and the folder synced, so
 * that the yardsticks pay for the same durability as the tools and measure the code alone. */
#ifndef BENCH_REPLACE_FILE_H
#define BENCH_REPLACE_FILE_H

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

/* Returns 0 when `name` now holds the `size` bytes at `bytes`. */
static int replace_file(const char* name, const char* bytes, size_t size)
{
    char temporary[64];
    snprintf(temporary, sizeof temporary, "%s.tmp", name);
    const int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        return 1;
    }
    const int written = write(out, bytes, size) == (ssize_t)size && fsync(out) == 0;
    if (close(out) != 0 || !written || rename(temporary, name) != 0) {
        unlink(temporary);
        return 1;
    }
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 0;
}

#endif
