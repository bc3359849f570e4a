// Constant tables of the predefined 8-bit encodings, in the order of their
// numbers (winansi = 0 .. macexpert = 8).
#ifndef PC_ENCTABS_H
#define PC_ENCTABS_H

#include <cstdint>

struct pdc_enctab {
    const char *name;
    const uint16_t *codes; // 256 Unicode values, 0 = not mapped
};

constexpr int PDC_N_PREDEFINED_ENCODINGS = 9;
extern const pdc_enctab pdc_predefined_encodings[PDC_N_PREDEFINED_ENCODINGS];

#endif
