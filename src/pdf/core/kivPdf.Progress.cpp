/*
 * Passes progress counts to the hook if one is set, otherwise does nothing.
 */
#include "pdf/core/kivPdf.Progress.h"

namespace kivPdf {

std::function<void(int32_t ADone, int32_t ATotal)> PdfProgressHook;

void PdfReportProgress(int32_t ADone, int32_t ATotal)
{
  if (PdfProgressHook) PdfProgressHook(ADone, ATotal);
}

} // namespace kivPdf
