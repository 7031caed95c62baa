/* The floor that a run is measured against: a C program that makes the same file work as the run
   (each argument one step, in order) and prints the same text (FLOOR_TEXT, built in). Steps:
     r:NAME  open, fstat and read NAME to its end in 64 KiB blocks, close
     s:NAME  stat NAME
     d:NAME  unlink NAME
     w:NAME  create or empty NAME under an exclusive flock and write one short line, close
     t       read the clock in local time */
#define _GNU_SOURCE
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef FLOOR_TEXT
#define FLOOR_TEXT "GATEKEEP.COM v1.8\r\n"
#endif

static char block[64 * 1024];

static void readFile(const char* name)
{
    int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status;
    fstat(descriptor, &status);
    while (read(descriptor, block, sizeof block) > 0) {
    }
    close(descriptor);
}

static void writeFile(const char* name)
{
    int descriptor = open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return;
    struct stat status;
    fstat(descriptor, &status);
    flock(descriptor, LOCK_EX | LOCK_NB);
    if (ftruncate(descriptor, 0) == 0 && pwrite(descriptor, "2 3 12 2 11\r\n", 13, 0) != 13)
        status.st_size = 0;
    close(descriptor);
}

int main(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        const char* step = argv[index];
        const char* name = step + 2;
        struct stat status;
        if (strncmp(step, "r:", 2) == 0)
            readFile(name);
        else if (strncmp(step, "s:", 2) == 0)
            stat(name, &status);
        else if (strncmp(step, "d:", 2) == 0)
            unlink(name);
        else if (strncmp(step, "w:", 2) == 0)
            writeFile(name);
        else if (strcmp(step, "t") == 0) {
            struct timespec now;
            struct tm local;
            clock_gettime(CLOCK_REALTIME, &now);
            localtime_r(&now.tv_sec, &local);
        }
    }
    static const char text[] = FLOOR_TEXT;
    return write(1, text, sizeof text - 1) == (ssize_t)(sizeof text - 1) ? 0 : 1;
}
