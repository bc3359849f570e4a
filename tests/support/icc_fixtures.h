// ICC profiles for tests, made at test time with Little CMS, and damaged
// copies of them.
#ifndef ICC_FIXTURES_H
#define ICC_FIXTURES_H

#include <cstddef>
#include <cstdint>
#include <vector>

using icc_bytes = std::vector<unsigned char>;

// version 0 keeps what lcms writes (4.3 or later)
icc_bytes icc_srgb(double version = 0);
icc_bytes icc_gray(double version = 0);
icc_bytes icc_lab(double version = 0);
// printer class, CMYK to Lab through a table of grid^4 points
icc_bytes icc_cmyk_output(double version = 0, int grid = 2);
// A profile of a few hundred bytes whose A2B0 table ('mft2') claims 255^3
// grid points of 7 sixteen-bit channels, over 200 MB once read.
icc_bytes icc_huge_table();
icc_bytes icc_devicelink(); // class 'link'
icc_bytes icc_abstract();   // class 'abst'

// Header patches (big-endian fields at offsets 0 size, 8 version, 12 class,
// 16 colour space).
icc_bytes icc_patch32(icc_bytes p, size_t offset, uint32_t value);
uint32_t icc_sig(const char *four);
// Offset and size of the tag with the given signature; false when absent.
bool icc_find_tag(const icc_bytes &p, const char *sig, uint32_t *offset, uint32_t *size);

#endif
