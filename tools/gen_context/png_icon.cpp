/*
 * Decodes a PNG file into straight 8-bit RGBA rows with libpng's simplified API. The header is
 * read first to learn the size, the output format is then forced to RGBA, and the buffer is sized
 * from that before the pixels are decoded.
 */
#include "tools/gen_context/png_icon.h"

#include <png.h>

#include <cstring>

namespace gen_context {

support::Result<RgbaImage> read_png_rgba(const std::filesystem::path& path) {
    png_image image;
    // The simplified API expects a zeroed structure with only the version set before the begin
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const std::string file = path.string();
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        return support::fail(file + ": not a readable PNG image: " + image.message);
    }
    // Straight (not premultiplied) 8-bit RGBA, whatever the file's own colour type.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows, which matches the PNG_IMAGE_SIZE buffer.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return support::fail(file + ": cannot be decoded: " + message);
    }
    return out;
}

}  // namespace gen_context
