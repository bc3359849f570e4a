// The images the driver offers to the library's pool ahead of their loads:
// the ones the run will load, each once, in order, as far as the pool takes them.
#include "rp_driver.h"
#include "rp_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> offered;
int room = 0;

int offer(const char *name, int passthrough) {
    if (room == 0)
        return 0;
    --room;
    offered.push_back(std::string(name) + (passthrough ? " (copy)" : ""));
    return 1;
}

struct window_case {
    const char *name;
    int build_mode;
    bool copy_jpeg;
    std::vector<std::string> first;  // offered with room for two, after the first image
    std::vector<std::string> second; // offered later with room enough
};

TEST(PrepareWindow, ComingImagesAreOfferedOnceInOrder) {
    // 502 characters: "d.jpeg.pdf" makes an output path one too long, "c.jp2.pdf" does not
    const std::string long_dest = "/" + std::string(500, 'd') + "/";
    const window_case cases[] = {
        {"combined", 1, false, {"/in/b.JPG", "/in/c.jp2"}, {"/in/d.jpeg"}},
        {"one per image", 0, false, {"/in/b.JPG", "/in/c.jp2"}, {}},
        {"copied", 1, true, {"/in/b.JPG (copy)", "/in/c.jp2 (copy)"}, {"/in/d.jpeg (copy)"}},
    };
    for (const window_case &c : cases) {
        SCOPED_TRACE(c.name);
        converter_settings s;
        s.enumerate_folder = false;
        s.source_folder = "/in/";
        s.dest_folder = c.build_mode == 0 ? long_dest : "/out/";
        s.build_mode = c.build_mode;
        s.copy_jpeg = c.copy_jpeg;
        s.file_names = {"a.jpg", "notes.txt", "b.JPG", std::string(600, 'x') + ".jpg",
                        "c.jp2", "d.jpeg"};
        rp_driver drv;
        drv.settings = &s;
        offered.clear();

        reset_images(drv);
        ASSERT_TRUE(next_image(drv));
        room = 2;
        prepare_coming_images(drv); // without a pool: nothing
        EXPECT_TRUE(offered.empty());
        EXPECT_EQ(room, 2);

        drv.prepare_image = offer;
        prepare_coming_images(drv);
        EXPECT_EQ(offered, c.first);
        room = 0;
        prepare_coming_images(drv); // full: nothing new, nothing skipped
        EXPECT_EQ(offered, c.first);

        drv.next_index = 3; // the run moved on to b.JPG
        room = 5;
        prepare_coming_images(drv);
        std::vector<std::string> all = c.first;
        all.insert(all.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(offered, all) << "nothing twice, the current image never";

        reset_images(drv); // a combined document lists its images again
        EXPECT_EQ(drv.prepared_until, 0u);
    }
}

} // namespace
