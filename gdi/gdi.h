/* The drawing layer on platforms without Windows GDI.
 *
 * Editors draw with the same three calls they use on Windows: CreateSolidBrush, FillRect and
 * DeleteObject, on the device context that the host passes with GD_PAINT. The host creates that
 * device context over a pixel surface it owns (WVGdiCreateSurface) and reads the pixels back.
 * Handles are 32-bit numbers, not pointers: a device context travels in the 32-bit `index`
 * argument of GD_PAINT. Host and plug-ins load this one shared library, so they reach the same
 * surfaces. Calls may come from any thread; the handle tables are locked.
 */
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#error "Windows builds draw with the platform's own GDI"
#endif

#define WVGDI_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t COLORREF; /* 0x00BBGGRR: red in the low byte, then green, then blue */
typedef uint32_t HDC;      /* device context: a surface; 0 is no handle */
typedef uint32_t HBRUSH;   /* solid brush; 0 is no handle */
typedef uint32_t HGDIOBJ;  /* any object DeleteObject takes */

/* A rectangle in surface pixels; right and bottom are exclusive. */
typedef struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} RECT;

/* A brush of one colour; the top byte of the colour is ignored. Answers 0 on failure. */
WVGDI_API HBRUSH CreateSolidBrush(COLORREF color);
/* Fills the rectangle, clipped to the surface, with the brush's colour. An empty or inverted
 * rectangle fills nothing. Answers nonzero on success, 0 for an unknown handle. */
WVGDI_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
/* Deletes a brush. Answers nonzero on success, 0 for an unknown handle. */
WVGDI_API int DeleteObject(HGDIOBJ object);

/* --- Host side: surfaces. --- */

/* A device context over a new surface of width x height pixels, all 0x00000000. Sizes of 0 are
 * allowed (nothing can be drawn); negative ones or sizes above 16384 answer 0. */
WVGDI_API HDC WVGdiCreateSurface(int32_t width, int32_t height);
/* The surface's pixels, row by row from the top, one COLORREF each, or null for an unknown
 * handle; valid until WVGdiDestroySurface. */
WVGDI_API COLORREF* WVGdiSurfacePixels(HDC hdc, int32_t* width, int32_t* height);
/* Frees the surface. Answers nonzero on success. */
WVGDI_API int WVGdiDestroySurface(HDC hdc);
/* Number of live brushes (lets a host check that an editor deletes what it creates). */
WVGDI_API int32_t WVGdiLiveBrushCount(void);

#ifdef __cplusplus
}
#endif
