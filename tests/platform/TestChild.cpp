// Child of the process tests: writes its arguments, one per NUL-terminated entry, to
// "child-args" in its working folder, then sleeps until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (std::FILE* out = std::fopen("child-args.tmp", "wb")) {
        for (int i = 0; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
        std::fclose(out);
        // The test waits for the final name, so it never reads a half-written file.
        std::rename("child-args.tmp", "child-args");
    }
    for (;;)
        ::pause();
}
