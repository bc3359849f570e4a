/*
 * Checks PDF date strings and language codes. The date test formats one fixed instant under
 * several TZ values. A scoped guard sets each zone for one row and puts the previous TZ back
 * before the next row. The language test gives pdc_check_lang codes it should accept and codes it
 * should refuse.
 */
#include "pc_date.h"
#include "pc_lang.h"

#include "core_fixture.h"
#include "test_os.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using DateLang = CoreTest;

// Sets TZ for the object's lifetime. The destructor restores the earlier value, or removes TZ if
// it was unset.
class ScopedTz {
    std::string saved_;
    bool had_;

  public:
    explicit ScopedTz(const char *tz) {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (old)
            saved_ = old;
        setenv("TZ", tz, 1);
        // tzset makes the C library read TZ again, so local-time conversions use the new zone.
        tzset();
    }
    ~ScopedTz() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

TEST_F(DateLang, PdfDateOffsets) {
    SKIP_ON_WINDOWS("the time zone comes from the system's settings, not from TZ");
    // 2026-07-01 12:00:00 UTC
    const std::time_t t = 1782907200;
    struct row {
        const char *tz; // POSIX form: the sign is west of UTC
        const char *date;
    };
    const row rows[] = {
        {"UTC0", "D:20260701120000Z"},
        {"CET-1", "D:20260701130000+01'00'"},
        {"XXX+5:30", "D:20260701063000-05'30'"},
        {"IST-5:30", "D:20260701173000+05'30'"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "D:20260701140000+02'00'"}, // summer time counts
    };
    for (const row &r : rows) {
        ScopedTz tz(r.tz);
        char buf[PDC_DATE_SIZE];
        EXPECT_STREQ(pdc_pdf_date_at(buf, t), r.date) << r.tz;
    }
    char buf[PDC_DATE_SIZE];
    // pdc_pdf_date takes the current time, so only the "D:20" prefix is checked; rfind with start
    // 0 matches only at position 0.
    EXPECT_EQ(std::string(pdc_pdf_date(buf)).rfind("D:20", 0), 0u);
}

TEST_F(DateLang, LanguageCodes) {
    struct row {
        const char *code;
        bool ok;
    };
    const row rows[] = {
        {"en", true},       {"EN", true},        {"de-CH", true},     {"en-au", true},
        {"zu", true},       {"i-klingon", true}, {"x-private", true}, {"", false},
        {"e", false},       {"n-u", false},      {"zz", false},       {"zz-en", false},
        {"english", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(pdc_check_lang(pdc, r.code), r.ok) << r.code;
    EXPECT_FALSE(pdc_check_lang(pdc, nullptr));
}

} // namespace
