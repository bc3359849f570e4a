#include "rp_banner.h"

int main() {
    print_banner();
    return 0;
}
