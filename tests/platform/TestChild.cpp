// Child of the process tests: writes its arguments, one per NUL-terminated entry, to
// "child-args" in its working folder, and its signal state to "child-signals", then sleeps
// until it is killed.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Written under a temporary name and renamed, so the test never reads a half-written file.
void writeFile(const char* name, const char* temporary, const char* bytes, std::size_t size) {
    if (std::FILE* out = std::fopen(temporary, "wb")) {
        std::fwrite(bytes, 1, size, out);
        std::fclose(out);
        std::rename(temporary, name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    struct sigaction pipe {};
    sigaction(SIGPIPE, nullptr, &pipe);
    char signals[64];
    const int length = std::snprintf(signals, sizeof signals, "term-blocked=%d pipe-ignored=%d",
                                     sigismember(&blocked, SIGTERM), pipe.sa_handler == SIG_IGN);
    writeFile("child-signals", "child-signals.tmp", signals, static_cast<std::size_t>(length));

    std::size_t size = 0;
    for (int i = 0; i < argc; ++i)
        size += std::strlen(argv[i]) + 1;
    char* arguments = new char[size];
    char* end = arguments;
    for (int i = 0; i < argc; ++i)
        end = std::strcpy(end, argv[i]) + std::strlen(argv[i]) + 1;
    writeFile("child-args", "child-args.tmp", arguments, size);
    delete[] arguments;
    for (;;)
        ::pause();
}
