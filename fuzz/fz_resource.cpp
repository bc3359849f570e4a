// The resource file: read from a virtual file, then every category listed
// and looked up as the font, encoding and profile searches do.
#include "fz_common.h"
#include "fz_targets.h"

#include "pc_file.h"
#include "pc_resource.h"

#include <cstring>

namespace {

constexpr const char *categories[] = {
    "FontOutline",          "FontAFM",    "FontPFM", "HostFont",  "Encoding", "ICCProfile",
    "StandardOutputIntent", "SearchPath", "CMap",    "GlyphList", "CodeList"};

} // namespace

int fz_resource(const uint8_t *data, size_t size) {
    pdc_core *pdc = fz_core_new();
    PDC_TRY(pdc) {
        pdc__create_pvf(pdc, "fuzz.upr", data, size, "");
        pdc_set_resourcefile(pdc, "fuzz.upr");
        pdc_read_resourcefile_if_pending(pdc);
        const int dirs = pdc_searchpath_count(pdc);
        for (int i = 1; i <= dirs; ++i)
            FZ_EXPECT(pdc_searchpath_dir(pdc, i));
        FZ_EXPECT(!pdc_searchpath_dir(pdc, dirs + 1));
        for (const char *c : categories) {
            for (int n = 1;; ++n) {
                const char *r = pdc_nth_resource(pdc, c, n);
                if (!r)
                    break;
                // "name = value": the name finds a value again
                char name[256];
                const char *eq = std::strstr(r, " = ");
                const size_t len = eq ? static_cast<size_t>(eq - r) : std::strlen(r);
                if (eq && len < sizeof name) {
                    std::memcpy(name, r, len);
                    name[len] = 0;
                    FZ_EXPECT(pdc_find_resource(pdc, c, name));
                }
            }
        }
    }
    PDC_CATCH(pdc) {}
    pdc_sweep_temp(pdc);
    pdc_dispose_core(pdc);
    return 0;
}
