#pragma once
// Where a host may observe long page-by-page work. Nothing in the system sets the hook.
#include <cstdint>
#include <functional>

namespace kivPdf {

extern std::function<void(int32_t ADone, int32_t ATotal)> PdfProgressHook;

void PdfReportProgress(int32_t ADone, int32_t ATotal);

} // namespace kivPdf
