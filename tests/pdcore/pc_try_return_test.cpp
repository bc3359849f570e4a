// A `return` inside a protected region skips its catch and leaves the
// recovery stack one point too deep. Every such return must be preceded by
// one pdc_leave_try (pdf_exit_try on the client side) per region it leaves.
// This scans the library and front-end sources for returns that are not.
//
// Limits: a lambda that returns inside a region is taken for a return of the
// region; write such lambdas outside. Early `break`/`continue` out of a loop
// around a region are not checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Comments, string and character literals and preprocessor lines become
// blanks; line breaks stay, so positions keep their line numbers.
std::string blank_out(const std::string &src) {
    std::string s = src;
    const size_t n = s.size();
    bool line_start = true;
    for (size_t i = 0; i < n;) {
        const char c = s[i];
        if (c == '\n') {
            line_start = true;
            ++i;
        } else if (line_start && c == '#') { // directive, with its continuations
            while (i < n && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
                    s[i] = ' ';
                    i += 2;
                    continue;
                }
                s[i++] = ' ';
            }
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                s[i++] = ' ';
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            s[i] = s[i + 1] = ' ';
            i += 2;
            while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) {
                if (s[i] != '\n')
                    s[i] = ' ';
                ++i;
            }
            if (i < n)
                s[i] = s[i + 1] = ' ', i += 2;
        } else if (c == '"' || c == '\'') {
            s[i++] = ' ';
            while (i < n && s[i] != c && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n)
                    s[i++] = ' ';
                s[i++] = ' ';
            }
            if (i < n && s[i] == c)
                s[i++] = ' ';
            line_start = false;
        } else {
            if (c != ' ' && c != '\t')
                line_start = false;
            ++i;
        }
    }
    return s;
}

bool word_at(const std::string &s, size_t i, const char *w) {
    const size_t len = std::char_traits<char>::length(w);
    return s.compare(i, len, w) == 0 && (i == 0 || !ident_char(s[i - 1])) &&
           (i + len >= s.size() || !ident_char(s[i + len]));
}

// The statement that ends right before position i (skipping blanks and the
// braces that open blocks), or "" when there is none.
std::string previous_statement(const std::string &s, size_t &i) {
    while (i > 0 && (std::isspace(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '{'))
        --i;
    if (i == 0 || s[i - 1] != ';')
        return "";
    size_t end = --i;
    while (i > 0 && s[i - 1] != ';' && s[i - 1] != '{' && s[i - 1] != '}')
        --i;
    std::string stmt = s.substr(i, end - i);
    const size_t b = stmt.find_first_not_of(" \t\n");
    return b == std::string::npos ? "" : stmt.substr(b);
}

// Line numbers of the returns in src that leave a protected region without
// leaving the recovery stack first.
std::vector<int> find_try_returns(const std::string &src) {
    const std::string s = blank_out(src);
    struct body {
        size_t open, close;
    };
    std::vector<body> bodies;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!word_at(s, i, "PDC_TRY") && !word_at(s, i, "PDF_TRY"))
            continue;
        size_t j = s.find('(', i);
        int depth = 0;
        for (; j < s.size(); ++j) { // skip the macro's argument
            depth += s[j] == '(';
            if (s[j] == ')' && --depth == 0)
                break;
        }
        const size_t open = s.find('{', j);
        if (open == std::string::npos)
            break;
        size_t close = open;
        for (depth = 0; close < s.size(); ++close) {
            depth += s[close] == '{';
            if (s[close] == '}' && --depth == 0)
                break;
        }
        bodies.push_back({open, close});
    }

    std::vector<int> lines;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!word_at(s, i, "return") && !word_at(s, i, "co_return"))
            continue;
        int regions = 0;
        for (const body &b : bodies)
            regions += b.open < i && i < b.close;
        size_t pos = i;
        for (int k = 0; k < regions; ++k) {
            const std::string stmt = previous_statement(s, pos);
            if (stmt.rfind("pdc_leave_try", 0) != 0 && stmt.rfind("pdf_exit_try", 0) != 0) {
                lines.push_back(1 + static_cast<int>(std::count(s.begin(), s.begin() + i, '\n')));
                break;
            }
        }
    }
    return lines;
}

struct scan_case {
    const char *name;
    const char *src;
    std::vector<int> lines;
};

void PrintTo(const scan_case &c, std::ostream *os) {
    *os << c.name;
}

class TryReturnScan : public ::testing::TestWithParam<scan_case> {};

TEST_P(TryReturnScan, Finds) {
    EXPECT_EQ(find_try_returns(GetParam().src), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Core, TryReturnScan,
    ::testing::Values(
        scan_case{"LeftProperly",
                  "int f() {\n PDC_TRY(pdc) {\n  if (a) {\n   pdc_leave_try(pdc);\n   return 1;\n"
                  "  }\n  g();\n }\n PDC_CATCH(pdc) { return -1; }\n return 0;\n}\n",
                  {}},
        scan_case{"BareReturn",
                  "void f() {\n PDC_TRY(pdc) {\n  if (a)\n   return;\n }\n"
                  " PDC_CATCH(pdc) {}\n}\n",
                  {4}},
        scan_case{"ReturnAfterOtherCall",
                  "void f() {\n PDC_TRY(p) { g(); return; } PDC_CATCH(p) {}\n}\n",
                  {2}},
        scan_case{"NestedNeedsTwo",
                  "void f() {\n PDC_TRY(p) {\n  PDC_TRY(p) {\n   pdc_leave_try(p);\n   return;\n"
                  "  } PDC_CATCH(p) {}\n } PDC_CATCH(p) {}\n}\n",
                  {5}},
        scan_case{"NestedLeftTwice",
                  "void f() {\n PDC_TRY(p) {\n  PDC_TRY(p) {\n   pdc_leave_try(p);\n"
                  "   pdc_leave_try(p);\n   return;\n  } PDC_CATCH(p) {}\n } PDC_CATCH(p) {}\n}\n",
                  {}},
        scan_case{"ClientBracket",
                  "void f() {\n PDF_TRY(p) {\n  if (skip) { pdf_exit_try(p); return; }\n"
                  "  if (other) return;\n } PDF_CATCH(p) {}\n}\n",
                  {4}},
        scan_case{"CommentsStringsAndMacros",
                  "#define PDC_TRY(pdc) \\\n   pdc_jbuf(pdc); try\n// PDC_TRY(p) { return; }\n"
                  "void f() { PDC_TRY(p) { s = \"return\"; c = '}'; /* return */ }\n"
                  " PDC_CATCH(p) {} }\n",
                  {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Core, NoReturnLeavesAProtectedRegionUnbalanced) {
    namespace fs = std::filesystem;
    const fs::path root = RAVELPIX_SOURCE_DIR;
    int files = 0;
    for (const char *dir : {"include", "pdcore", "pdfgen", "platform", "front"}) {
        if (!fs::exists(root / dir))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            ++files;
            for (int line : find_try_returns(text.str()))
                ADD_FAILURE() << entry.path().string() << ":" << line
                              << ": return inside a protected region without pdc_leave_try";
        }
    }
    EXPECT_GT(files, 0) << "no sources found under " << root;
}

} // namespace
