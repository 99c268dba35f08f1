/* c_header_check.c: the public header compiles as C, as hosts written in C include it. */
#include <ProductLedger/ProductLedger.h>

size_t ledgerRecordBytesSeenFromC(void) { return sizeof(MCARec) + sizeof(MCAKeyedRec) + sizeof(MCAAppInfo); }
