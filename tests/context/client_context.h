// The client's application context and build-time records, made once for the tests of this folder.
#pragma once

#include "app/src/context/client_config.h"
#include "app/src/context/generated_context.h"
#include "app/src/context/permission_data.h"

namespace client_kavo_lib::testing {

inline const shell::ApplicationContext& client_context() {
    static const shell::ApplicationContext context = generated_context(PageAssetTable());
    return context;
}

inline const ClientConfig& config() {
    static const ClientConfig config = client_config();
    return config;
}

inline const PackageDetails& package() {
    static const PackageDetails package = package_details();
    return package;
}

inline const PermissionManifests& manifests() {
    static const PermissionManifests manifests = permission_manifests();
    return manifests;
}

}  // namespace client_kavo_lib::testing
