/* Preloaded (LD_PRELOAD) into a program under test: when the program first opens a sound
 * device, which a program on the application shell does with its window made and before it
 * builds its content, the X server whose process id VELKO_KILL_X_SERVER_PID names is killed,
 * and the call goes on once that server is gone. The program then meets a display that went
 * away at that very point, every run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Returns once the process has ended (a zombie or reaped): its connections are closed then. */
static void waitUntilGone(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    for (;;) {
        FILE* f = fopen(path, "r");
        if (f == NULL) return;
        char state = 0;
        const int read = fscanf(f, "%*d %*s %c", &state);
        fclose(f);
        if (read != 1 || state == 'Z' || state == 'X') return;
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
}

void* alcOpenDevice(const char* name) {
    static int done = 0;
    const char* server = getenv("VELKO_KILL_X_SERVER_PID");
    if (server != NULL && !done) {
        done = 1;
        const pid_t pid = (pid_t)atol(server);
        kill(pid, SIGKILL);
        waitUntilGone(pid);
        fputs("x server killer: the X server is gone\n", stderr);
    }
    void* (*real)(const char*) = (void* (*)(const char*))dlsym(RTLD_NEXT, "alcOpenDevice");
    return real != NULL ? real(name) : NULL;
}
