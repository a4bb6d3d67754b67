// The C++ source that defines the client's build-time data (app/src/context/context_data.h).
#pragma once

#include <string>

#include "tools/gen_context/config_file.h"
#include "tools/gen_context/permission_model.h"
#include "tools/gen_context/png_icon.h"

namespace gen_context {

std::string context_source(const ConfigSpec& config, const Manifests& manifests,
                           const ResolvedPermissions& permissions, const RgbaImage& icon);

}  // namespace gen_context
