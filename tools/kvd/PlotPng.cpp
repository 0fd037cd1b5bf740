// The PNG of kvd plot: librsvg draws the SVG on a cairo image, which cairo encodes into the output.
#include "tools/kvd/PlotPng.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, under the renderer, keeps its font caches until the process ends: not leaks of kvd.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace kvdtool {
namespace {

// Pixels per SVG unit: twice the document's size, so text stays sharp on a page or a fine screen.
constexpr double kPixelsPerUnit = 2.0;

struct HandleFree {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

std::string Taken(GError* error) {
    std::string message = error != nullptr ? error->message : "the renderer failed";
    if (error != nullptr) {
        g_error_free(error);
    }
    return message;
}

cairo_status_t WriteToOutput(void* closure, const unsigned char* data, unsigned int length) {
    // Output::Write ends kvd itself on a failed write, so every call that returns succeeded.
    static_cast<Output*>(closure)->Write(std::string_view(reinterpret_cast<const char*>(data), length));
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool WritePng(const std::string& svg, Output& out, std::string& error) {
    GError* failure = nullptr;
    const std::unique_ptr<RsvgHandle, HandleFree> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &failure));
    if (!handle) {
        error = Taken(failure);
        return false;
    }
    gdouble width = 0.0;
    gdouble height = 0.0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) == FALSE) {
        error = "the SVG has no size";
        return false;
    }
    const std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * kPixelsPerUnit)),
                                   static_cast<int>(std::ceil(height * kPixelsPerUnit))));
    const std::unique_ptr<cairo_t, ContextFree> context(cairo_create(surface.get()));
    cairo_scale(context.get(), kPixelsPerUnit, kPixelsPerUnit);
    const RsvgRectangle viewport{0.0, 0.0, width, height};
    if (rsvg_handle_render_document(handle.get(), context.get(), &viewport, &failure) == FALSE) {
        error = Taken(failure);
        return false;
    }
    cairo_surface_flush(surface.get());
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), WriteToOutput, &out);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace kvdtool
