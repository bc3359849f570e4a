#ifndef RP_BANNER_H
#define RP_BANNER_H

void print_banner();

#endif
