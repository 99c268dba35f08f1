/* c_header_check.c: the public header compiles as C, with the same layout, for hosts written in C. */
#include <ProductCheck/ProductCheck.h>

_Static_assert(sizeof(product_info) == 88, "product_info is 88 bytes in C too");
_Static_assert(offsetof(product_info, flags) == 76, "product_info.flags at 76 in C too");
