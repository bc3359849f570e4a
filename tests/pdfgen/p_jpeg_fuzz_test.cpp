// Mutated JPEG files through the marker walk and the transcoder: every
// outcome is one of the reader's numbers, nothing leaks, nothing escapes.
// Deterministic: fixed seeds, so a failure can be replayed.
#include "p_jpeg_markers.h"
#include "p_jpeg_transcode.h"

#include "jpeg_fixtures.h"
#include "p_jpeg_test_core.h"

#include <cstring>

namespace {

struct rng {
    unsigned long long s;
    unsigned next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(s >> 33);
    }
    // n of 0 gives 0, so callers never take a remainder by zero.
    size_t below(size_t n) { return n ? next() % n : 0; }
};

bytes mutate(const bytes &in, rng &r) {
    bytes b = in;
    // One to four edits per file; an edit that empties the buffer stops the rest.
    const int edits = 1 + static_cast<int>(r.below(4));
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = r.below(b.size());
        switch (r.below(7)) {
        case 0: // flip bits
            b[at] ^= static_cast<unsigned char>(1u << r.below(8));
            break;
        case 1: // random byte
            b[at] = static_cast<unsigned char>(r.next());
            break;
        case 2: // truncate
            b.resize(at);
            break;
        case 3: // a marker out of nowhere
            b.insert(b.begin() + static_cast<long>(at),
                     {0xFF, static_cast<unsigned char>(0xC0 + r.below(64))});
            break;
        case 4: { // extreme segment length right after some 0xFF
            // Only the first 0xFF at or after at that is followed by a real marker code is
            // changed, and only when its two length bytes fit inside the buffer.
            for (size_t i = at; i + 3 < b.size(); ++i)
                if (b[i] == 0xFF && b[i + 1] != 0 && b[i + 1] != 0xFF) {
                    // The segment length becomes either 0xFF00 to 0xFF03, far past the end, or 0
                    // to 3, below the minimum of 2.
                    b[i + 2] = r.below(2) ? 0xFF : 0x00;
                    b[i + 3] = static_cast<unsigned char>(r.below(4));
                    break;
                }
            break;
        }
        case 5: { // duplicate a stretch
            const size_t len = r.below(64);
            // A stretch of up to 63 bytes is copied only when it lies inside the buffer, then
            // inserted at a second random position.
            if (at + len <= b.size()) {
                const bytes piece(b.begin() + static_cast<long>(at),
                                  b.begin() + static_cast<long>(at + len));
                b.insert(b.begin() + static_cast<long>(r.below(b.size())), piece.begin(),
                         piece.end());
            }
            break;
        }
        default: // erase a stretch
            b.erase(b.begin() + static_cast<long>(at),
                    b.begin() + static_cast<long>(std::min(b.size(), at + r.below(32))));
            break;
        }
    }
    return b;
}

// An output sink that only adds each chunk's length to the size_t behind opaque and always returns
// true to go on.
bool count_only(pdc_core *, void *opaque, const unsigned char *, size_t len) {
    *static_cast<size_t *>(opaque) += len;
    return true;
}

class JpegFuzz : public JpegCore {};

TEST_F(JpegFuzz, MutatedFilesEndInTheirNumbers) {
    std::vector<bytes> seeds;
    {
        jpeg_spec s;
        s.width = 40;
        s.height = 24;
        seeds.push_back(make_jpeg(s));
        s.progressive = true;
        seeds.push_back(make_jpeg(s));
        s.progressive = false;
        s.components = 1;
        s.restart_rows = 1;
        seeds.push_back(make_jpeg(s));
        s.components = 4;
        s.restart_rows = 0;
        // This seed covers an ICC profile split over several markers and a Photoshop resource,
        // which the walk then hands to the ICC and Photoshop code.
        s.markers = icc_markers(bytes(300, 0x11), 120);
        s.markers.push_back(photoshop_marker(photoshop_block(2000, "p", bytes(52, 0))));
        seeds.push_back(make_jpeg(s));
        s.components = 3;
        s.arithmetic = true;
        s.progressive = true;
        seeds.push_back(make_jpeg(s));
    }

    // Taken once before the loop; after each seed the count must return to this value.
    const long live = ta.live; // the core's own blocks
    int walked_ok = 0, transcoded_ok = 0;
    for (unsigned seed = 1; seed <= 20000; ++seed) {
        rng r{seed};
        // seed % 5 cycles through the five seeds, so each variant gets 4000 mutations.
        const bytes &base = seeds[seed % seeds.size()];
        const bytes b = mutate(base, r);
        SCOPED_TRACE(testing::Message() << "seed " << seed);

        // The first option alternates between 0 and 1 with the seed's low bit, so both settings
        // are covered.
        const pdf_jpeg_walk_options o{static_cast<int>(seed & 1), 1, 1};
        pdf_jpeg_walk_result res{};
        const int rc = pdf_jpeg_walk(pdc, b.data(), b.size(), &o, &res);
        ASSERT_TRUE(rc == 0 || rc == 2400 || rc == 2404 || rc == 2450) << rc;
        if (rc == 0) {
            ++walked_ok;
            long total = 0;
            for (int i = 0; i < res.segment_count; ++i) {
                ASSERT_GE(res.segments[i].pos, 0);
                // Segment positions are relative to res.start, so each must end inside the file.
                ASSERT_LE(res.start + res.segments[i].pos + res.segments[i].len,
                          static_cast<long>(b.size()));
                total += res.segments[i].len;
            }
            ASSERT_LE(total, static_cast<long>(b.size()));
            long icclen = 0;
            // A non-null ICC buffer is owned by the caller and is released here.
            if (unsigned char *icc = pdf_jpeg_assemble_icc(pdc, b.data(), &res, &icclen))
                pdc_release(pdc, icc);
            if (res.photoshop) {
                pdf_photoshop_result ps{};
                pdf_jpeg_eval_photoshop(pdc, res.photoshop, res.photoshop_len, 1, nullptr, nullptr,
                                        &ps);
                if (ps.clippath)
                    pdc_release(pdc, ps.clippath);
            }

            size_t out = 0;
            // The transcoder starts at res.start, the offset the walk found, and gets only the
            // bytes from there to the end of the file.
            const pdf_jpeg_transcode_args a{b.data() + res.start,
                                            b.size() - static_cast<size_t>(res.start),
                                            count_only,
                                            &out,
                                            "fuzz.jpg",
                                            16L * 1024 * 1024,
                                            50};
            const int tc = pdf_jpeg_transcode(pdc, &a, nullptr);
            ASSERT_TRUE(tc == 0 || tc == 2400 || tc == 2454) << tc;
            // A last error number must be set exactly when the transcode failed and must equal its
            // return value, and the core must not be left in an error state either way.
            ASSERT_EQ(pdc_last_errnum(pdc) == tc, tc != 0);
            ASSERT_FALSE(pdc_in_error(pdc));
            if (tc == 0)
                ++transcoded_ok;
        }
        // Freed for every outcome of the walk, including failures, so the leak check covers error
        // paths.
        pdf_jpeg_walk_free(pdc, &res);
        ASSERT_EQ(ta.live, live);
    }
    // the mutations must leave enough files intact to reach libjpeg
    EXPECT_GT(walked_ok, 4000);
    EXPECT_GT(transcoded_ok, 2000);
}

} // namespace
