/* c_header_check.c: the public header compiles as C, with the same layout, for hosts written in
 * C, and each function-pointer type is exactly its function's type, so a typedef that drifts
 * from its declaration (a parameter's type or constness, the result) fails the build. */
#include <ProductCheck/ProductCheck.h>

_Static_assert(sizeof(product_info) == 88, "product_info is 88 bytes in C too");
_Static_assert(offsetof(product_info, flags) == 76, "product_info.flags at 76 in C too");

#define PC_CHECK_FN_TYPE(function) \
  _Static_assert(__builtin_types_compatible_p(function##Fn, __typeof__(&function)), #function "Fn is " #function "'s type")

PC_CHECK_FN_TYPE(ChkVersionProduct);
PC_CHECK_FN_TYPE(ChkVersionRelatedProduct);
PC_CHECK_FN_TYPE(ChkVersionOtherProduct);
PC_CHECK_FN_TYPE(ChkLanguageRelatedProduct);
PC_CHECK_FN_TYPE(ChkLanguageOtherProduct);
PC_CHECK_FN_TYPE(ReadProductInfo);
PC_CHECK_FN_TYPE(WriteProductInfo);
PC_CHECK_FN_TYPE(DeleteProductInfo);
PC_CHECK_FN_TYPE(WriteProductPath);
PC_CHECK_FN_TYPE(Core_ChkVersionProduct);
PC_CHECK_FN_TYPE(Core_ChkLanguageProduct);
PC_CHECK_FN_TYPE(MCARecToProductInfo);
PC_CHECK_FN_TYPE(ProductInfoToMCARec);
PC_CHECK_FN_TYPE(GetProductLedger);
PC_CHECK_FN_TYPE(GetProcAddress);
PC_CHECK_FN_TYPE(FreeLibrary);
