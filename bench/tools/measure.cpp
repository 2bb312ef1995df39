// Runs one command and reports what it cost: its wall time, its peak
// resident memory and its user and system time, read from the child's own
// resource usage, as one line "measure: wall_s=W maxrss_kib=M user_s=U sys_s=S
// status=X" on standard error after the command's own output.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zorvel_measure COMMAND [ARGUMENT]...\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 2;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(stderr, "measure: wall_s=%.3f maxrss_kib=%ld user_s=%.3f sys_s=%.3f status=%d\n", wall,
                 usage.ru_maxrss, seconds(usage.ru_utime), seconds(usage.ru_stime), code);
    return code;
}
