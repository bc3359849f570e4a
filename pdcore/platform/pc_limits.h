// Limits of the library that the tool applies to its own input too.
#ifndef PC_LIMITS_H
#define PC_LIMITS_H

// Bytes of a password that count; the rest is ignored.
#define PDC_PASSWORD_MAXLEN 32

#endif
