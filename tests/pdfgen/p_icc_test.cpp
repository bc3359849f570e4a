// The check of ICC profiles for embedding: versions per PDF version, device
// classes, colour spaces with their component ranges, unreadable profiles.
#include "core_fixture.h"
#include "icc_fixtures.h"
#include "p_icc.h"
#include "p_messages.h"
#include "test_alloc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Fixture whose core has the message table added from number 2000, so the numbers a refused check
// sets (2316, 2320, 2328, 2330) come with their texts; baseline is the live block count of the
// test allocator after setup, which each check must return to.
struct IccCheckTest : CoreTest {
    // Filled by an accepted check; the tests read it only after a check returned 0.
    pdf_icc_facts facts{};
    long baseline = 0; // blocks of the core itself

    void SetUp() override {
        CoreTest::SetUp();
        // Without this table pdc_last_errmsg would have no text to compare for the message numbers
        // below.
        pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
        // Taken after the message table is added, so its blocks count as part of the core and not
        // as a leak.
        baseline = ta.live;
    }
    // 0 when accepted, else the message number set.
    int check(const icc_bytes &p, int compatibility = 15, const char *name = "a.jpg") {
        // compatibility is the PDF version times ten (13 is PDF 1.3, 17 is PDF 1.7), and name is
        // the file name that every message quotes.
        if (pdf_check_iccprofile(pdc, p.data(), p.size(), name, compatibility, &facts))
            return 0;
        // A refused check leaves its number here; 0 is never returned for a refusal, so callers
        // can tell the two apart.
        return pdc_last_errnum(pdc);
    }
    std::string msg() { return pdc_last_errmsg(pdc); }
};

// Each accepted space reports its component count and one min/max pair per component; Lab is the
// only case whose range is not 0 to 1, with L ending at 100.390625 and a and b at 128 - 1/256 =
// 127.99609375.
TEST_F(IccCheckTest, AcceptedSpacesGiveComponentsAndRanges) {
    struct {
        const char *name;
        icc_bytes profile;
        uint32_t devclass;
        int n;
        std::vector<double> range;
    } const cases[] = {
        {"sRGB", icc_srgb(2.1), icc_sig("mntr"), 3, {0, 1, 0, 1, 0, 1}},
        {"gray", icc_gray(2.1), icc_sig("mntr"), 1, {0, 1}},
        {"CMYK printer", icc_cmyk_output(2.1), icc_sig("prtr"), 4, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"Lab",
         icc_lab(2.1),
         icc_sig("spac"),
         3,
         {0, 100.390625, -128, 127.99609375, -128, 127.99609375}},
        {"input class",
         icc_patch32(icc_srgb(2.1), 12, icc_sig("scnr")),
         icc_sig("scnr"),
         3,
         {0, 1, 0, 1, 0, 1}},
    };
    // The input class case is the sRGB profile with only the device class field (bytes 12 to 15)
    // rewritten, showing that class alone changes nothing else in the result.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.profile.empty());
        // Checked at PDF 1.3, the lowest level, since a 2.1 profile must pass there too.
        ASSERT_EQ(check(c.profile, 13), 0) << msg();
        EXPECT_EQ(facts.major, 2);
        EXPECT_EQ(facts.minor, 1);
        EXPECT_EQ(facts.devclass, c.devclass);
        EXPECT_EQ(facts.n, c.n);
        // range holds 2 * n values, so for n = 4 the first eight entries are compared and nothing
        // beyond them.
        EXPECT_EQ(std::vector<double>(facts.range, facts.range + 2 * facts.n), c.range);
    }
}

// Each row is a PDF version and each column a profile version; a profile passes only when its
// version is at or below the row's limit, so the rows form a staircase.
TEST_F(IccCheckTest, VersionLimitsPerPdfVersion) {
    // highest accepted: 1.3 -> 2.1, 1.4 -> 2.2, 1.5 -> 4.0, 1.6 -> 4.1, 1.7 -> 4.2
    const double versions[] = {2.1, 2.2, 4.0, 4.1, 4.2, 4.3};
    const int compat[] = {13, 14, 15, 16, 17};
    const bool accepted[5][6] = {
        {1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0},
        {1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 0},
    };
    for (int v = 0; v < 6; ++v) {
        const icc_bytes p = icc_srgb(versions[v]);
        for (int c = 0; c < 5; ++c) {
            SCOPED_TRACE(testing::Message() << versions[v] << " in " << compat[c]);
            // Every refusal here is 2330, the unsupported version message, never another number.
            EXPECT_EQ(check(p, compat[c]), accepted[c][v] ? 0 : 2330);
        }
    }
    // The message names both versions, the profile's as major.minor and the PDF one from
    // compatibility 15 as 1.5.
    ASSERT_EQ(check(icc_srgb(4.3), 15), 2330);
    EXPECT_EQ(msg(), "ICC profile 'a.jpg': version 4.3 not supported in PDF 1.5");
    // Refused even at PDF 1.7, so the fixture's default version lies above the highest limit of
    // 4.2.
    EXPECT_EQ(check(icc_srgb(), 17), 2330); // what lcms writes by default
    // One step below its own limit a 4.2 profile is refused, the row for 1.6 stopping at 4.1.
    ASSERT_EQ(check(icc_srgb(4.2), 16), 2330);
    EXPECT_EQ(msg(), "ICC profile 'a.jpg': version 4.2 not supported in PDF 1.6");
}

// Device class refusals give 2320 and colour space refusals 2316; the space cases patch bytes 16
// to 19 of the header in an otherwise valid sRGB profile.
TEST_F(IccCheckTest, RefusedClassesAndSpacesAreNamed) {
    const icc_bytes srgb = icc_srgb(2.1);
    struct {
        const char *name;
        icc_bytes profile;
        int errnum;
        const char *text;
    } const cases[] = {
        {"device link", icc_devicelink(), 2320,
         "Device class 'link' in ICC profile 'a.jpg' not supported in PDF"},
        {"abstract", icc_abstract(), 2320,
         "Device class 'abst' in ICC profile 'a.jpg' not supported in PDF"},
        // the signature text carries its own quotes inside the template's
        {"HSV", icc_patch32(srgb, 16, icc_sig("HSV ")), 2316,
         "ICC profile 'a.jpg': color space ''HSV '' not supported"},
        {"unprintable space", icc_patch32(srgb, 16, 0x00000003), 2316,
         "ICC profile 'a.jpg': color space '0x3' not supported"},
    };
    // At PDF 1.7 the 2.1 version always passes, so only the class or the space can cause the
    // refusal.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(check(c.profile, 17), c.errnum) << msg();
        EXPECT_EQ(msg(), c.text);
    }
}

// Four printable bytes are shown in quotes; any byte outside that turns the whole signature into
// hex without leading zeros, so 0 becomes 0x0.
TEST(IccSignatureText, QuotedWhenPrintableElseHex) {
    // Large enough for "0x" with eight hex digits and the terminator, and for the quoted form.
    char buf[16];
    EXPECT_STREQ(pdf_icc_signature_text(icc_sig("Lab "), buf), "'Lab '");
    // Only the last byte is unprintable here, and that alone is enough for hex.
    EXPECT_STREQ(pdf_icc_signature_text(0x6d6e7401, buf), "0x6d6e7401");
    // An unprintable first byte likewise gives hex, with the other three bytes printable.
    EXPECT_STREQ(pdf_icc_signature_text(0x7f414141, buf), "0x7f414141");
    EXPECT_STREQ(pdf_icc_signature_text(0, buf), "0x0");
}

// Every unreadable profile gives 2328 with the same prefix; only the reason inside the quotes
// differs, and one case below checks that reason in full.
TEST_F(IccCheckTest, UnreadableProfiles) {
    const icc_bytes srgb = icc_srgb(2.1);
    uint32_t trc = 0, trcsize = 0;
    // The offset of the red curve tag's data, so the cases can corrupt its type field and its
    // point count at offset 8.
    ASSERT_TRUE(icc_find_tag(srgb, "rTRC", &trc, &trcsize));
    // The profile's own size, used to make the header's size field overstate or understate it.
    const uint32_t size = static_cast<uint32_t>(srgb.size());
    struct {
        const char *name;
        icc_bytes profile;
    } const cases[] = {
        {"cut in half", icc_bytes(srgb.begin(), srgb.begin() + srgb.size() / 2)},
        {"cut inside the header", icc_bytes(srgb.begin(), srgb.begin() + 100)},
        {"empty", {}},
        {"size field too large", icc_patch32(srgb, 0, size + 1)},
        {"size field cuts off tags", icc_patch32(srgb, 0, 200)},
        {"no profile signature", icc_patch32(srgb, 36, icc_sig("xxxx"))},
        {"tag type unknown", icc_patch32(srgb, trc, icc_sig("junk"))},
        {"curve with too many points", icc_patch32(srgb, trc + 8, 0x7fffffff)},
        {"tag count beyond the data", icc_patch32(srgb, 128, 5000)},
        {"not a profile", icc_bytes(300, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Checked at the default compatibility 15, where a valid 2.1 profile would pass, so each
        // refusal comes from the corruption.
        ASSERT_EQ(check(c.profile), 2328);
        EXPECT_EQ(msg().rfind("Error while reading ICC profile in 'a.jpg' ('", 0), 0u) << msg();
    }
    // With a size field one above the data, the reason gives both counts: a profile of N bytes
    // reads "N of N+1 bytes".
    ASSERT_EQ(check(icc_patch32(srgb, 0, size + 1)), 2328);
    EXPECT_EQ(msg(), "Error while reading ICC profile in 'a.jpg' ('profile truncated (" +
                         std::to_string(size) + " of " + std::to_string(size + 1) + " bytes)')");
    // trailing bytes after a whole profile do no harm
    icc_bytes padded = srgb;
    // Three zero bytes beyond the size the header states; the check accepts them, so it reads only
    // as far as that size.
    padded.resize(padded.size() + 3);
    EXPECT_EQ(check(padded), 0) << msg();
}

TEST_F(IccCheckTest, SignaturesOutsideTheLettersArePrivateTags) {
    // tag table: count at 128, then signature, offset, size per tag
    const icc_bytes srgb = icc_srgb(2.1);
    size_t entry = 0;
    // Only the lowest byte of the tag count at offset 128 is read, enough while the fixture has
    // fewer than 256 tags; each entry is 12 bytes, the first at 132.
    for (size_t at = 132; at + 12 <= srgb.size() && at < 132 + 12 * size_t{srgb[131]}; at += 12)
        if (icc_sig("cprt") == (uint32_t{srgb[at]} << 24 | uint32_t{srgb[at + 1]} << 16 |
                                uint32_t{srgb[at + 2]} << 8 | srgb[at + 3]))
            entry = at;
    // Entries start at 132, so 0 can only mean the tag was not found.
    ASSERT_NE(entry, 0u);
    for (uint32_t sig : {0xA7707255u, 0x80000000u, 0xFFFFFFFFu, icc_sig("zzzz")}) {
        SCOPED_TRACE(sig);
        EXPECT_EQ(check(icc_patch32(srgb, entry, sig)), 0) << msg();
        EXPECT_EQ(facts.n, 3);
    }
}

// lcms itself does not survive every failed allocation (it uses a mutex it
// could not allocate), so only the reader's own allocations are failed here:
// the context and the copy of the profile bytes.
struct failing_alloc {
    test_alloc ta;
    // A request of exactly this many bytes gets null; the tests set it only to the profile's size
    // and reset it to 0 otherwise.
    size_t fail_size = 0; // fails allocations of exactly this size
};

void *failing_malloc(void *opaque, size_t size, const char *caller) {
    auto *fa = static_cast<failing_alloc *>(opaque);
    if (size == fa->fail_size) {
        // Recorded so the counting allocator can tell which caller was refused.
        fa->ta.failed_caller = caller;
        return nullptr;
    }
    // Every other request goes to the counting allocator, keeping live counts correct across the
    // failed attempt.
    return test_alloc_malloc(&fa->ta, size, caller);
}
// Reallocation, freeing and the handler pass straight through; only fresh allocations can be
// failed by size.
void *failing_realloc(void *opaque, void *mem, size_t size, const char *caller) {
    return test_alloc_realloc(&static_cast<failing_alloc *>(opaque)->ta, mem, size, caller);
}
void failing_free(void *opaque, void *mem) {
    test_alloc_free(&static_cast<failing_alloc *>(opaque)->ta, mem);
}
void failing_handler(void *opaque, int type, const char *msg) {
    test_alloc_handler(&static_cast<failing_alloc *>(opaque)->ta, type, msg);
}

TEST(IccCheckMemory, FailedReaderAllocationsAreRaisedWithoutLeaks) {
    const icc_bytes p = icc_srgb(2.1);
    failing_alloc fa;
    // The core runs on the failing allocator with fa as its opaque pointer, so fa must outlive it
    // until pdc_dispose_core.
    pdc_core *pdc = pdc_new_core(failing_handler, failing_malloc, failing_realloc, failing_free,
                                 &fa, "VELDAN", "4.0    ");
    ASSERT_NE(pdc, nullptr);
    // Blocks of the core itself; after each failed round live must come back to this count.
    const long baseline = fa.ta.live;
    pdf_icc_facts facts{};
    for (int round = 0; round < 2; ++round) {
        // the first allocation of the reader is its context; then the profile copy
        fa.ta.fail_at = round == 0 ? fa.ta.calls + 1 : 0;
        fa.fail_size = round == 1 ? p.size() : 0;
        int raised = 0;
        // A failed allocation raises rather than returns, so raised stays 0 unless the catch ran.
        PDC_TRY(pdc) {
            pdf_check_iccprofile(pdc, p.data(), p.size(), "a.jpg", 15, &facts);
        }
        PDC_CATCH(pdc) {
            raised = pdc_last_errnum(pdc);
        }
        // Both rounds raise 1000 and report the same function name, whichever allocation failed.
        EXPECT_EQ(raised, 1000) << round;
        EXPECT_EQ(std::string(pdc_last_errmsg(pdc)),
                  "Out of memory in function pdf_new_icmFileMem");
        // Whatever the reader had already allocated was freed on the way out of the raise.
        EXPECT_EQ(fa.ta.live, baseline) << round;
    }
    // With both failure triggers off the same core checks the profile successfully, so it is still
    // usable after two raises.
    fa.ta.fail_at = 0;
    fa.fail_size = 0;
    EXPECT_TRUE(pdf_check_iccprofile(pdc, p.data(), p.size(), "a.jpg", 15, &facts));
    pdc_dispose_core(pdc);
    // Dispose frees every block, including the ones counted in baseline.
    EXPECT_EQ(fa.ta.live, 0);
}

// Counts what the core is asked for; the largest single request is kept.
struct measuring_alloc {
    test_alloc ta;
    // The largest single request seen, from malloc or realloc.
    size_t largest = 0;
};
void *measuring_malloc(void *opaque, size_t size, const char *caller) {
    auto *m = static_cast<measuring_alloc *>(opaque);
    // Realloc is measured the same way, so a table grown step by step cannot hide a large request.
    m->largest = size > m->largest ? size : m->largest;
    return test_alloc_malloc(&m->ta, size, caller);
}
void *measuring_realloc(void *opaque, void *mem, size_t size, const char *caller) {
    auto *m = static_cast<measuring_alloc *>(opaque);
    m->largest = size > m->largest ? size : m->largest;
    return test_alloc_realloc(&m->ta, mem, size, caller);
}
void measuring_free(void *opaque, void *mem) {
    test_alloc_free(&static_cast<measuring_alloc *>(opaque)->ta, mem);
}
void measuring_handler(void *opaque, int type, const char *msg) {
    test_alloc_handler(&static_cast<measuring_alloc *>(opaque)->ta, type, msg);
}

// A profile's tables are allocated by the sizes it states: a small profile
// that states huge ones is unreadable and costs no more than its budget, while
// a real profile with a table of several megabytes still reads.
TEST(IccCheckMemory, TablesBeyondTheProfileSizeAreNeverAllocated) {
    measuring_alloc m;
    pdc_core *pdc = pdc_new_core(measuring_handler, measuring_malloc, measuring_realloc,
                                 measuring_free, &m, "VELDAN", "4.0    ");
    ASSERT_NE(pdc, nullptr);
    pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
    pdf_icc_facts facts{};
    const icc_bytes huge = icc_huge_table();
    // The stated tables must be far beyond a file under 600 bytes for the budget check to matter.
    ASSERT_LT(huge.size(), 600u);
    EXPECT_FALSE(pdf_check_iccprofile(pdc, huge.data(), huge.size(), "a.jpg", 15, &facts));
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Error while reading ICC profile in 'a.jpg' ('tables too "
                                       "large for the profile')");
    // No single request reached 1 MiB, so the stated table sizes were refused before any
    // allocation.
    EXPECT_LT(m.largest, 1u << 20);

    // 33^4 = 1,185,921 grid points times 3 output channels is 3,557,763 values; the asserted size
    // above 7,000,000 bytes means two bytes each.
    const icc_bytes big = icc_cmyk_output(2.1, 33); // 33^4 points of 3 channels: 7 MB
    ASSERT_GT(big.size(), 7000000u);
    // The same measured core must still read a profile whose table is this large, so the budget
    // follows the profile size and is no fixed cap.
    EXPECT_TRUE(pdf_check_iccprofile(pdc, big.data(), big.size(), "a.jpg", 15, &facts))
        << pdc_last_errmsg(pdc);
    EXPECT_EQ(facts.n, 4);

    // no JPEG file can carry more than 255 segments of 65519 bytes
    icc_bytes over(PDF_ICC_MAX_SIZE + 1);
    EXPECT_FALSE(pdf_check_iccprofile(pdc, over.data(), over.size(), "a.jpg", 15, &facts));
    EXPECT_STREQ(pdc_last_errmsg(pdc),
                 "Error while reading ICC profile in 'a.jpg' ('profile too large')");
    pdc_dispose_core(pdc);
    EXPECT_EQ(m.ta.live, 0);
}

TEST_F(IccCheckTest, MutatedProfilesGiveAcceptanceOrTheirMessages) {
    const std::vector<icc_bytes> seeds = {icc_srgb(2.1), icc_gray(4.0), icc_cmyk_output(2.1),
                                          icc_lab(4.0)};
    // A fixed seed makes every run repeat the same 1200 mutations.
    std::mt19937 rng(1213);
    int accepted = 0;
    for (int round = 0; round < 1200; ++round) {
        // The four seeds are used in turn, so each gets 300 rounds.
        icc_bytes p = seeds[round % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // Taken before the edit, so it is always inside p, and a cut keeps at least one byte.
            const size_t at = rng() % p.size();
            switch (rng() % 3) {
            case 0:
                p[at] = static_cast<unsigned char>(rng());
                break;
            case 1:
                p[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
                break;
            default:
                // Only one third-kind edit in eight truncates, after the chosen byte; the rest
                // leave the profile unchanged.
                if (rng() % 8 == 0)
                    p.resize(at + 1);
            }
        }
        const int rc = check(p, 17);
        if (rc == 0) {
            ++accepted;
            // An accepted mutant still reports only gray, RGB-like or CMYK-like component counts,
            // never another number.
            ASSERT_TRUE(facts.n == 1 || facts.n == 3 || facts.n == 4);
        } else {
            // Any refusal uses one of the four numbers seen in the tests above, never an
            // unexpected one.
            ASSERT_TRUE(rc == 2316 || rc == 2320 || rc == 2328 || rc == 2330) << rc;
        }
        // Checked every round, so a leak points to the exact mutant.
        ASSERT_EQ(ta.live, baseline);
    }
    // At least some mutants must pass, or the random edits would test only the refusal paths.
    EXPECT_GT(accepted, 0);
}

} // namespace
