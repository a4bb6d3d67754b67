// The application context: what the shell is given about the client, made from the build-time data.
#pragma once

#include "app/src/context/page_asset_table.h"
#include "shell/context.h"

namespace client_kavo_lib {

// Builds the whole context: the client's name, version and identifier (from its configuration and package
// details, client_config.h), the page store `pages` (taken as it is), the default window icon, the shell's
// page API scripts and the permission tables with every pattern compiled. The data is fixed at build time;
// should any of it fail to parse, this is a fatal error.
shell::ApplicationContext generated_context(PageAssetTable pages);

// The body of the context-creation thread: generated_context with the page store handed to the thread.
shell::ApplicationContext create_generated_context(PageAssetTable pages);

}  // namespace client_kavo_lib
