#include "core_fixture.h"
#include "pc_encoding.h"
#include "pc_lang.h"
#include "pc_logg.h"
#include "pc_string.h"
#include "test_os.h"
#include "test_process.h"
#include "test_temp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

TEST(AsciiCase, CompareFoldsOnlyLetters) {
    struct row {
        const char *a, *b;
        int sign;
    };
    // '[' and '{', '@' and '`' differ by the case bit but are not letters;
    // bytes above 127 are never folded.
    const row rows[] = {
        {"WINANSI", "winansi", 0},
        {"MacRoman", "macroman", 0},
        {"", "", 0},
        {"ab", "abc", -1},
        {"abd", "ABC", 1},
        {"[", "{", -1},
        {"@", "`", -1},
        {"\xC4", "\xE4", -1},
        {"Z", "a", 1},
    };
    for (const row &r : rows) {
        const int got = pdc_ascii_strcasecmp(r.a, r.b);
        EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.a << " / " << r.b;
        const int back = pdc_ascii_strcasecmp(r.b, r.a);
        EXPECT_EQ((back > 0) - (back < 0), -r.sign) << r.b << " / " << r.a;
    }
    EXPECT_EQ(pdc_ascii_strncasecmp("NOwidth", "nOx", 2), 0);
    EXPECT_NE(pdc_ascii_strncasecmp("NOwidth", "nOx", 3), 0);
    EXPECT_EQ(pdc_ascii_strncasecmp("ab", "AB", 10), 0); // stops at the end of both
}

TEST(AsciiCase, HexValueOfEitherCase) {
    const std::pair<char, int> rows[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'A', 10}, {'f', 15},
                                         {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1},
                                         {'@', -1}, {'`', -1}, {' ', -1}};
    for (const auto &[c, v] : rows)
        EXPECT_EQ(pdc_hex_value(c), v) << c;
    for (int v = 0; v < 16; ++v)
        EXPECT_EQ(pdc_hex_value(pdc_hexdigits[v]), v);
}

namespace {

// Switches the C library to a Turkish locale, built into a temporary folder
// when the machine has the locale sources but not the compiled locale; back
// to "C" at the end. name is null when there is none.
struct turkish_locale {
    const char *name = nullptr;
    std::string dir;

    turkish_locale() {
        static const char *const names[] = {"tr_TR.ISO-8859-9", "tr_TR.UTF-8", "tr_TR"};
        for (const char *n : names)
            if ((name = std::setlocale(LC_ALL, n)) != nullptr)
                return;
        dir = make_temp_folder("rp_locale_");
        if (dir.empty())
            return;
        int status = -1;
        run_command("localedef -i tr_TR -f ISO-8859-9 " + dir + "/tr_TR.ISO-8859-9", &status);
        if (status != 0)
            return;
        setenv("LOCPATH", dir.c_str(), 1);
        name = std::setlocale(LC_ALL, names[0]);
    }
    ~turkish_locale() {
        std::setlocale(LC_ALL, "C");
        if (!dir.empty()) {
            unsetenv("LOCPATH");
            std::filesystem::remove_all(dir);
        }
    }
};

} // namespace

using TurkishLocale = CoreTest;

// Under a Turkish locale the C library folds 'I' to a dotless i, so names with
// an I would stop matching if the core folded through it.
TEST_F(TurkishLocale, NamesStillMatch) {
    SKIP_ON_WINDOWS("C library locales are POSIX ones here");
    const turkish_locale tr;
    if (!tr.name)
        GTEST_SKIP() << "no Turkish locale, and localedef could not build one";
    ASSERT_NE(std::tolower('I'), 'i') << tr.name << " folds like the C locale: nothing to show";

    EXPECT_EQ(pdc_ascii_tolower('I'), 'i');
    EXPECT_EQ(pdc_ascii_toupper('i'), 'I');
    EXPECT_EQ(pdc_ascii_strcasecmp("WINANSI", "winansi"), 0);
    EXPECT_EQ(pdc_find_encoding(pdc, "WINANSI"), pdc_winansi);
    EXPECT_TRUE(pdc_check_lang(pdc, "FI"));
    EXPECT_TRUE(pdc_logg_is_secret("USERPASSWORD"));
}
