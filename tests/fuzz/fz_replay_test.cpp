// The fuzz targets' bodies under the ordinary build: their seeds make what
// they were made for, and every committed finding replays without a fault
// (the sanitizer build judges the memory and arithmetic of each).
#include "fz_common.h"
#include "fz_seeds.h"
#include "fz_targets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

const fz_target *target_named(const std::string &name) {
    for (const fz_target &t : fz_all_targets)
        if (name == t.name)
            return &t;
    return nullptr;
}

TEST(FuzzSeeds, EveryTargetHasSeedsAndImagesLoad) {
    const auto seeds = fz_make_seeds(RAVELPIX_SOURCE_DIR "/samples");
    for (const fz_target &t : fz_all_targets) {
        bool any = false;
        for (const fz_seed &s : seeds)
            any = any || s.target == t.name;
        EXPECT_TRUE(any) << t.name;
    }
    for (const fz_seed &s : seeds) {
        SCOPED_TRACE(s.target + "/" + s.name);
        const fz_target *t = target_named(s.target);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->run(s.data.data(), s.data.size()), 0);
        // image seeds that the readers refuse by mistake would leave the fuzzer at the door
        if (s.target == "jpeg" || s.target == "jpx") {
            const char *type = s.target == "jpeg" ? "jpeg" : "jpeg2000";
            const bool refused = s.name.rfind("refused-", 0) == 0;
            EXPECT_EQ(fz_image_document(s.data.data(), s.data.size(), type, "", nullptr), !refused);
        }
    }
}

TEST(FuzzFindings, CommittedInputsReplay) {
    const fs::path root = RAVELPIX_SOURCE_DIR "/tests/fuzz/findings";
    ASSERT_TRUE(fs::is_directory(root));
    for (const auto &dir : fs::directory_iterator(root)) {
        const fz_target *t = target_named(dir.path().filename().string());
        ASSERT_NE(t, nullptr) << dir.path();
        for (const auto &f : fs::directory_iterator(dir.path())) {
            SCOPED_TRACE(f.path().string());
            std::ifstream in(f.path(), std::ios::binary);
            const std::vector<unsigned char> data(std::istreambuf_iterator<char>(in), {});
            EXPECT_EQ(t->run(data.data(), data.size()), 0);
        }
    }
}

} // namespace
