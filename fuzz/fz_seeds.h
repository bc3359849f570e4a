// Seed inputs of the fuzz targets, made from the test fixtures' generators
// and the bundled samples.
#ifndef FZ_SEEDS_H
#define FZ_SEEDS_H

#include <string>
#include <vector>

struct fz_seed {
    std::string target; // as in fz_all_targets
    std::string name;
    std::vector<unsigned char> data;
};

// samples_dir: the folder of the bundled sample images (may be empty).
std::vector<fz_seed> fz_make_seeds(const std::string &samples_dir);

#endif
