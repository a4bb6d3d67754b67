// Decoding the default window icon from its PNG file at build time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/core/result.h"

namespace gen_context {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, four bytes a pixel: red, green, blue, alpha
};

support::Result<RgbaImage> read_png_rgba(const std::filesystem::path& path);

}  // namespace gen_context
