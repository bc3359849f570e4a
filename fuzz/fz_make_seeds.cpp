// Writes the seed corpora: fz_make_seeds <samples folder> <output folder>;
// one folder per target.
#include "fz_seeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

// Exits with 2 on a wrong argument count and with 1 at the first seed that cannot be written. Each
// seed goes into a folder named after its target and replaces any file of the same name.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fz_make_seeds <samples folder> <output folder>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    for (const fz_seed &s : fz_make_seeds(argv[1])) {
        const fs::path dir = fs::path(argv[2]) / s.target;
        fs::create_directories(dir);
        std::ofstream out(dir / s.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(s.data.data()),
                  static_cast<std::streamsize>(s.data.size()));
        // A failed open also leaves the stream failed after the write, so this one check covers
        // both.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (dir / s.name).c_str());
            return 1;
        }
    }
    return 0;
}
