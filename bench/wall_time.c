/* Times whole runs of two programs side by side: RUNS rounds, each running both once in turns
 * (the order changes from round to round), every run with INPUT as standard input, standard
 * output to /dev/null and the current folder as it is. Prints the median wall time of each in
 * microseconds and the ratio of the first to the second; ends with status 1 when a run fails.
 *
 *     wall_time RUNS INPUT PROGRAM_A PROGRAM_B */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* The wall time of one run in microseconds, or -1 when it did not end with status 0. */
static double run(const char* program, const char* input)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {(char*)program, NULL};
    const double start = now();
    pid_t child;
    int status = -1;
    if (posix_spawn(&child, program, &files, NULL, argv, environ) != 0 || waitpid(child, &status, 0) != child) {
        status = -1;
    }
    const double took = now() - start;
    posix_spawn_file_actions_destroy(&files);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

static int ascending(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    if (argc != 5 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: wall_time RUNS INPUT PROGRAM_A PROGRAM_B\n");
        return 2;
    }
    const int runs = atoi(argv[1]);
    double* times[2] = {malloc(sizeof(double) * (size_t)runs), malloc(sizeof(double) * (size_t)runs)};
    for (int round = 0; round < runs; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (round + turn) % 2;
            times[which][round] = run(argv[3 + which], argv[2]);
            if (times[which][round] < 0) {
                fprintf(stderr, "%s failed\n", argv[3 + which]);
                return 1;
            }
        }
    }
    double median[2];
    for (int which = 0; which < 2; ++which) {
        qsort(times[which], (size_t)runs, sizeof(double), ascending);
        median[which] = times[which][runs / 2];
    }
    printf("%.0f %.0f %.3f\n", median[0], median[1], median[0] / median[1]);
    return 0;
}
