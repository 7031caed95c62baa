/* The floor of a connection that GATEKEEP admits at once, as a C program: a front that runs
   GATEKEEP with the first run's words in the BBS directory, passes on its output through a pipe
   as a host does, and on Admit becomes the program with the callsign in its environment. It
   starts GATEKEEP the leanest way there is (vfork and exec, no signal set back).
     floor-front GATEKEEP DIRECTORY CALLSIGN GATE PROGRAM */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 6 || chdir(argv[2]) != 0)
        return 2;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return 2;
    const pid_t child = vfork();
    if (child == 0) {
        dup2(ends[1], 1);
        execl(argv[1], argv[1], argv[3], "0", "x", "0", "x", argv[4], (char*)0);
        _exit(127);
    }
    close(ends[1]);
    static char block[64 * 1024];
    ssize_t count;
    while ((count = read(ends[0], block, sizeof block)) > 0) {
        if (write(1, block, (size_t)count) != count)
            return 2;
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return 2;
    setenv("GATEKEEP_CALLSIGN", argv[3], 1);
    execl(argv[5], argv[5], (char*)0);
    return 2;
}
