#include "rp_banner.h"

#include <cstdio>

void print_banner() { std::printf("\nPictavo (Server)\nVersion: v1.5 build 100305\n\n"); }
