#pragma once
// Bitmap manager. (Least form until the bitmap manager lands.)

void bm_init();
