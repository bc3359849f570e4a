// ICC profiles as images carry them, checked for the PDF versions the tool
// writes (1.5 for RC4 and plain documents, 1.6 for AES).
#include "fz_common.h"
#include "fz_targets.h"

#include "p_icc.h"

#include <cmath>
#include <initializer_list>

int fz_icc(const uint8_t *data, size_t size) {
    pdc_core *pdc = fz_core_new();
    for (int compatibility : {15, 16}) {
        PDC_TRY(pdc) {
            pdf_icc_facts f{};
            if (pdf_check_iccprofile(pdc, data, size, "input.jpg", compatibility, &f)) {
                FZ_EXPECT(f.n == 1 || f.n == 3 || f.n == 4);
                FZ_EXPECT(f.major * 10 + f.minor <= pdf_icc_highest_version(compatibility));
                for (int i = 0; i < 2 * f.n; ++i)
                    FZ_EXPECT(std::isfinite(f.range[i]));
            } else {
                FZ_EXPECT(pdc_last_errnum(pdc) != 0);
            }
        }
        PDC_CATCH(pdc) {}
        pdc_sweep_temp(pdc);
    }
    pdc_dispose_core(pdc);
    return 0;
}
