// Texts the tool shows before it reads any option: the banner and the usage.
#ifndef RP_BANNER_H
#define RP_BANNER_H

#include <cstdio>

void print_banner(std::FILE *out);
void print_usage(std::FILE *out);

#endif
