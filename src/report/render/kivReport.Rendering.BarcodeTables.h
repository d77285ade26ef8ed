#pragma once
// The fixed tables of the barcode symbologies (generated; see tools/report/make_barcode_tables.py).
namespace kivReport {

struct TkrQrBlockInfo {
  int EcPerBlock;
  int Blocks1, Data1;  // group 1: number of blocks, data codewords per block
  int Blocks2, Data2;  // group 2 (0 blocks when the version has only one group)
};

extern const char *const KrCode128Patterns[107];
extern const char KrCode39Chars[];
extern const char *const KrCode39Elements[44];
extern const char *const KrEanSetA[10];
extern const char *const KrEanSetB[10];
extern const char *const KrEanSetC[10];
extern const char *const KrEanParity[10];
extern const char *const KrItfDigits[10];
// Index (version - 1) * 4 + level (L, M, Q, H).
extern const TkrQrBlockInfo KrQrBlocks[160];
extern const unsigned char KrQrAlignment[40][8];

} // namespace kivReport
