/*
 * Builds ICC profiles in memory with Little CMS, or assembles one byte by byte, for tests that
 * read colour profiles. Each builder creates a profile handle, adds tags and hands it to save,
 * which sets the version, serialises the profile and closes the handle, so a handle is never used
 * after save. The remaining helpers write and read big-endian 32-bit fields and walk the tag table
 * that follows the 128-byte header.
 */
#include "icc_fixtures.h"

#include <lcms2.h>

// A version of 0 or below keeps whatever version lcms set. The handle is closed on every path, and
// the result is empty when serialising fails.
static icc_bytes save(cmsHPROFILE h, double version) {
    if (version > 0)
        cmsSetProfileVersion(h, version);
    cmsUInt32Number size = 0;
    icc_bytes out;
    // The first call, with a null buffer, only reports the size; the second writes the bytes. If
    // the second call fails, out is cleared so callers get an empty vector rather than a partial
    // profile.
    if (cmsSaveProfileToMem(h, nullptr, &size) && size) {
        out.resize(size);
        if (!cmsSaveProfileToMem(h, out.data(), &size))
            out.clear();
    }
    cmsCloseProfile(h);
    return out;
}

static void describe(cmsHPROFILE h, const char *text) {
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

icc_bytes icc_srgb(double version) {
    return save(cmsCreate_sRGBProfile(), version);
}

icc_bytes icc_gray(double version) {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return save(h, version);
}

icc_bytes icc_lab(double version) {
    // lcms makes Lab profiles abstract; as a colour space profile PDF takes them
    cmsHPROFILE h = cmsCreateLab4Profile(nullptr);
    cmsSetDeviceClass(h, cmsSigColorSpaceClass);
    return save(h, version);
}

icc_bytes icc_cmyk_output(double version, int grid) {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    describe(h, "test CMYK");
    cmsWriteTag(h, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ *>(cmsD50_XYZ()));
    // A pipeline of 4 inputs and 3 outputs holding one colour lookup table with grid points per
    // input; with the default grid of 2 the table has 2^4 = 16 points of 3 outputs each.
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(
        lut, cmsAT_END,
        cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(grid), 4, 3, nullptr));
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    return save(h, version);
}

icc_bytes icc_huge_table() {
    icc_bytes tag = {'m', 'f', 't', '2', 0, 0, 0, 0, 3, 7, 255, 0};
    tag.resize(tag.size() + 36); // the matrix
    // two entries per input and output table; the input tables; then far too
    // few bytes for the grid
    const icc_bytes entries = {0, 2, 0, 2, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    tag.insert(tag.end(), entries.begin(), entries.end());
    tag.resize(tag.size() + 200);
    // The layout is a 128-byte header, a 4-byte tag count and one 12-byte tag entry, so the tag
    // starts at 144, the offset written into the entry below. Here the tag is 12 + 36 + 16 + 200 =
    // 264 bytes, so size is 408.
    const uint32_t size = 128 + 4 + 12 + static_cast<uint32_t>(tag.size());
    icc_bytes p(128);
    p = icc_patch32(p, 0, size);
    p = icc_patch32(p, 8, 0x02100000);
    p = icc_patch32(p, 12, icc_sig("mntr"));
    p = icc_patch32(p, 16, icc_sig("RGB "));
    p = icc_patch32(p, 20, icc_sig("XYZ "));
    p = icc_patch32(p, 36, icc_sig("acsp"));
    // The tag table goes straight after the 128 header bytes: the count 1, then the A2B0
    // signature, offset 144 and tag size, each as four big-endian bytes.
    for (uint32_t v : {1u, icc_sig("A2B0"), 144u, static_cast<uint32_t>(tag.size())})
        for (int i = 0; i < 4; ++i)
            p.push_back(static_cast<unsigned char>(v >> (24 - 8 * i)));
    p.insert(p.end(), tag.begin(), tag.end());
    return p;
}

icc_bytes icc_devicelink() {
    return save(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300), 4.2);
}

icc_bytes icc_abstract() {
    return save(cmsCreateBCHSWabstractProfile(9, 0, 1, 0, 0, 0, 0), 2.1);
}

// p is taken and returned by value, so callers reassign it. at() throws std::out_of_range when
// offset + 4 exceeds the size, instead of writing past the end.
icc_bytes icc_patch32(icc_bytes p, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p.at(offset + i) = static_cast<unsigned char>(value >> (24 - 8 * i));
    return p;
}

// Packs the first four characters big-endian, first character in the top byte; the string must
// hold at least four characters.
uint32_t icc_sig(const char *four) {
    return (uint32_t(uint8_t(four[0])) << 24) | (uint32_t(uint8_t(four[1])) << 16) |
           (uint32_t(uint8_t(four[2])) << 8) | uint8_t(four[3]);
}

static uint32_t rd32(const icc_bytes &p, size_t at) {
    return (uint32_t(p.at(at)) << 24) | (uint32_t(p.at(at + 1)) << 16) |
           (uint32_t(p.at(at + 2)) << 8) | p.at(at + 3);
}

// The count is at byte 128 and entries are 12 bytes each from 132 (signature, offset, size).
// Because rd32 uses at(), a table running past the buffer throws. The first match wins; when
// nothing matches, offset and size are left untouched.
bool icc_find_tag(const icc_bytes &p, const char *sig, uint32_t *offset, uint32_t *size) {
    const uint32_t count = rd32(p, 128);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 132 + 12 * size_t(i);
        if (rd32(p, at) == icc_sig(sig)) {
            *offset = rd32(p, at + 4);
            *size = rd32(p, at + 8);
            return true;
        }
    }
    return false;
}
