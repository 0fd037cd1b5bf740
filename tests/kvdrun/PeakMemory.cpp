// Runs a program and writes the peak resident size it reached, in kilobytes, to a file. The program
// is a child of this small process, so it starts from this process's size, not its caller's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PEAK-FILE PROGRAM [ARGUMENT...]\n", argv[0]);
        return 125;
    }
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        return 125;
    }
    std::FILE* peak = std::fopen(argv[1], "w");
    if (peak == nullptr) {
        return 125;
    }
    std::fprintf(peak, "%ld\n", usage.ru_maxrss);
    std::fclose(peak);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
